#!/usr/bin/env bash
# Runs a command on the X display of DISPLAY as on a user's desktop: a window
# manager that frames the windows and a panel along the bottom edge that
# reserves its strip. Waits until the display takes connections, starts the
# manager and the panel, waits until the root window names a running manager
# (_NET_SUPPORTING_WM_CHECK) and its work area (_NET_WORKAREA) leaves the
# panel's strip out, runs the command, then stops what it started. Every
# wait polls, at most KEL_WM_WAIT_SECONDS (120) in all: a guard against a
# desktop that never becomes ready, far beyond the 5 s it takes on two
# cores in two thirds of one core with a second desktop starting beside it.
# Exits with the command's status (3 when the desktop never became ready).
#
#   xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/with_window_manager.sh \
#       [--wm NAME] [--panel HEIGHT] COMMAND...
#
# NAME: openbox (the default) or metacity, each with a tint2 panel 30 px
# high; icewm, with its own task bar. --panel HEIGHT: a tint2 panel HEIGHT
# px high under every manager instead (icewm's own task bar off), as on a
# laptop whose panel is taller; the desktop is ready once the work area is
# the screen less that strip. scripts/install-deps.sh installs openbox, icewm
# and tint2 (scripts/test.sh runs the first two); metacity is for checks by
# hand, once installed.
set -euo pipefail

wm=openbox
panel=
usage_error=
while [ $# -gt 0 ]; do
  case "$1" in
    --wm | --panel)
      if [ $# -lt 2 ]; then
        usage_error=1
        break
      fi
      if [ "$1" = --wm ]; then wm="$2"; else panel="$2"; fi
      shift 2
      ;;
    *) break ;;
  esac
done
if [ -n "$usage_error" ] || [ $# -eq 0 ] || [ -z "${DISPLAY:-}" ]; then
  echo "usage (on an X display): with_window_manager.sh [--wm openbox|metacity|icewm] [--panel HEIGHT] COMMAND..." >&2
  exit 2
fi
if [ -n "$panel" ] && ! [[ "$panel" =~ ^[1-9][0-9]{0,2}$ ]]; then
  echo "with_window_manager.sh: panel height '$panel' is not a number of pixels" >&2
  exit 2
fi
case "$wm" in
  openbox | metacity | icewm) ;;
  *)
    echo "with_window_manager.sh: unknown window manager '$wm'" >&2
    exit 2
    ;;
esac

# The manager and the panel read their configuration from a folder of their
# own, never from the user's.
desk="$(mktemp -d)"
pids=()
stop_desktop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$desk"
}
trap stop_desktop EXIT

# Polls until the command succeeds; past the deadline the run ends (3) with
# what the desktop's programs said.
deadline=$((SECONDS + ${KEL_WM_WAIT_SECONDS:-120}))
wait_until() {
  local what="$1"
  shift
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "with_window_manager.sh: $what not ready within ${KEL_WM_WAIT_SECONDS:-120} s" >&2
      xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA >&2 || true
      cat "$desk"/*.log >&2 2>/dev/null || true
      exit 3
    fi
    sleep 0.05
  done
}

# A client that stays connected for the whole run: an X server without
# clients resets, and refuses connections while it does, so a manager or
# panel that connected just after a short-lived client left would fail.
# Started again until it holds the display (it prints the root's work area,
# or that there is none, once connected).
holder=
holding() { [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null; }
hold_display() {
  if holding && grep -q '^_NET_WORKAREA' "$desk/hold.log"; then return 0; fi
  if ! holding; then
    xprop -root -spy _NET_WORKAREA >"$desk/hold.log" 2>&1 &
    holder=$!
  fi
  return 1
}
wait_until "the display $DISPLAY" hold_display
pids+=("$holder")

export XDG_CONFIG_HOME="$desk/config"
mkdir -p "$XDG_CONFIG_HOME"
case "$wm" in
  openbox) openbox --sm-disable >"$desk/wm.log" 2>&1 & ;;
  metacity) metacity --sm-disable >"$desk/wm.log" 2>&1 & ;;
  icewm)
    if [ -n "$panel" ]; then
      # Its own task bar off: the tint2 panel below takes the strip.
      mkdir -p "$desk/.icewm"
      echo "ShowTaskBar=0" >"$desk/.icewm/preferences"
    fi
    HOME="$desk" icewm >"$desk/wm.log" 2>&1 &
    ;;
esac
pids+=("$!")

if [ "$wm" != icewm ] || [ -n "$panel" ]; then
  # A task bar along the bottom, 30 px high unless --panel says, that
  # reserves its strip.
  cat >"$desk/tint2rc" <<EOF
panel_items = T
panel_position = bottom center horizontal
panel_size = 100% ${panel:-30}
panel_margin = 0 0
panel_padding = 0 0 0
panel_layer = top
panel_dock = 0
wm_menu = 0
strut_policy = follow_size
autohide = 0
taskbar_mode = single_desktop
EOF
  tint2 -c "$desk/tint2rc" >"$desk/panel.log" 2>&1 &
  pids+=("$!")
fi

# Ready: a manager runs and the work area is lower than the screen (by the
# panel's height when one was asked for).
screen_height="$(xwininfo -root | awk '/^ *Height:/ { print $2 }')"
work_area() { xprop -root -notype _NET_WORKAREA | sed -n 's/^_NET_WORKAREA = //p'; }
desktop_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || return 1
  local height
  height="$(work_area | awk -F', *' '{ print $4 }')"
  [ -n "$height" ] || return 1
  if [ -n "$panel" ]; then
    [ "$height" -eq $((screen_height - panel)) ]
  else
    [ "$height" -lt "$screen_height" ]
  fi
}
wait_until "$wm and its panel" desktop_ready
echo "with_window_manager.sh: $wm${panel:+ with a ${panel}-px panel}, work area $(work_area)"

status=0
"$@" || status=$?
exit "$status"
