# Sourced by scripts/test.sh: the wall time of each stage, printed as a
# table with the total when the script exits (also when a stage fails), with
# how busy the script's CPUs were during each stage in the foreground.
#
#   stage_begin NAME         a stage in the foreground starts
#   stage_end                it ended
#   stage_background NAME LOG NICENESS COMMAND...
#                            runs COMMAND beside the stages that follow, at
#                            that lower CPU priority (19: it takes only what
#                            they leave idle), its output to LOG
#   stage_wait NAME          waits for it (the wait is a row of its own),
#                            prints LOG, records its time, and returns its
#                            status
#
# A background stage's time is its own wall time; the total is the script's.

STAGE_ROWS=()
STAGE_CURRENT=""
STAGE_T0=""
STAGE_SCRIPT_T0="$(date +%s.%N)"
STAGE_SCRIPT_CPU0=""
declare -A STAGE_BG_PID=() STAGE_BG_LOG=() STAGE_BG_TIMES=()

stage_now() { date +%s.%N; }

# "busy total" jiffies of the CPUs this script may run on (/proc/stat), so a
# stage's row shows how busy they were during it.
STAGE_CPUS="$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
stage_cpu() {
  awk -v list="$STAGE_CPUS" '
    BEGIN {
      n = split(list, parts, ",")
      for (i = 1; i <= n; i++) {
        if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) want["cpu" c] = 1 }
        else want["cpu" parts[i]] = 1
      }
    }
    ($1 in want) { total += $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9; busy += $2 + $3 + $4 + $7 + $8 + $9 }
    END { print busy, total }' /proc/stat
}
# busy% between two stage_cpu readings
stage_busy() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    if (y[2] - x[2] > 0) printf "%d%%", 100 * (y[1] - x[1]) / (y[2] - x[2]); else printf "-" }'
}
stage_seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

stage_begin() {
  STAGE_CURRENT="$1"
  STAGE_T0="$(stage_now)"
  STAGE_CPU0="$(stage_cpu)"
  echo "test.sh: == $1"
}

stage_end() {
  STAGE_ROWS+=("$STAGE_CURRENT|$(stage_seconds "$STAGE_T0" "$(stage_now)")|$(stage_busy "$STAGE_CPU0" "$(stage_cpu)")|")
  STAGE_CURRENT=""
}

stage_background() {
  local name="$1" log="$2" niceness="$3" times
  shift 3
  times="$(mktemp)"
  (
    renice -n "$niceness" -p "$BASHPID" >/dev/null || true
    t0="$(stage_now)"
    status=0
    "$@" >"$log" 2>&1 || status=$?
    echo "$t0 $(stage_now) $status" >"$times"
  ) &
  STAGE_BG_PID["$name"]=$!
  STAGE_BG_LOG["$name"]="$log"
  STAGE_BG_TIMES["$name"]="$times"
  echo "test.sh: == $name (beside the stages that follow, nice $niceness; output in $log)"
}

stage_wait() {
  local name="$1" t0 t1 status waited cpu
  waited="$(stage_now)"
  cpu="$(stage_cpu)"
  wait "${STAGE_BG_PID[$name]}" || true
  STAGE_ROWS+=("waiting for: $name|$(stage_seconds "$waited" "$(stage_now)")|$(stage_busy "$cpu" "$(stage_cpu)")|")
  read -r t0 t1 status <"${STAGE_BG_TIMES[$name]}" || status=1
  rm -f "${STAGE_BG_TIMES[$name]}"
  unset "STAGE_BG_PID[$name]"
  echo "test.sh: == $name (ended)"
  cat "${STAGE_BG_LOG[$name]}"
  STAGE_ROWS+=("$name|$(stage_seconds "$t0" "$t1")||beside other stages")
  return "$status"
}

# Stops a process and everything it started.
stage_kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do stage_kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

stage_table() {
  local status=$? row name seconds note pid
  # A background stage still running when the script stops is stopped.
  for pid in "${STAGE_BG_PID[@]}"; do stage_kill_tree "$pid"; done
  if [ -n "$STAGE_CURRENT" ]; then
    STAGE_ROWS+=("$STAGE_CURRENT|$(stage_seconds "$STAGE_T0" "$(stage_now)")|$(stage_busy "$STAGE_CPU0" "$(stage_cpu)")|failed")
  fi
  echo
  echo "test.sh: stage wall times (busy: the CPUs $STAGE_CPUS during the stage)"
  printf '  %-44s %8s %6s  %s\n' "stage" "seconds" "busy" ""
  for row in "${STAGE_ROWS[@]}"; do
    IFS='|' read -r name seconds busy note <<<"$row"
    printf '  %-44s %8s %6s  %s\n' "$name" "$seconds" "$busy" "$note"
  done
  seconds="$(stage_seconds "$STAGE_SCRIPT_T0" "$(stage_now)")"
  printf '  %-44s %8s %6s  %s\n' "total" "$seconds" "$(stage_busy "$STAGE_SCRIPT_CPU0" "$(stage_cpu)")" \
         "($((seconds / 60)) min $((seconds % 60)) s, exit $status)"
  return "$status"
}
STAGE_SCRIPT_CPU0="$(stage_cpu)"
trap stage_table EXIT
