# Sourced by scripts/test.sh: runs its stages, each a process of its own,
# stops the whole run at the first stage that fails or outlives its bound,
# and prints a table of each stage's wall time with the total when the
# script exits (also when a stage fails or the run is interrupted), with how
# busy the script's CPUs were during each stage in the foreground.
#
#   stage_run NAME BOUND FUNCTION
#                            runs a stage in the foreground (its output to
#                            the terminal) and waits for it
#   stage_background NAME LOG NICENESS BOUND FUNCTION
#                            starts a stage beside those that follow, at
#                            that lower CPU priority (19: it takes only what
#                            they leave idle), its output to LOG
#   stage_wait NAME          waits for it (the wait is a row of its own),
#                            saying at once what it waits for and every 5
#                            minutes how long it has waited with the last
#                            line of the stage's log; prints LOG and
#                            records its time
#
# BOUND is the longest time in seconds the stage may take from its start,
# times KEL_STAGE_BOUND_SCALE (a number, 1 unless set). A stage past it
# fails the run as a failing stage does, its row "timed out".
#
# A stage is `bash $STAGE_SCRIPT --stage FUNCTION` (the sourcing script
# sets STAGE_SCRIPT and runs FUNCTION at its top level for --stage, so
# set -e stops the stage at its first failing command: bash ignores it in a
# function called from an `if` or a `||` list). Each stage starts a session
# of its own (setsid) and carries the id of the run and of the stage in
# KEL_TEST_STAGE (after those of the stages it runs inside, when the run is
# itself part of a stage): its processes are those that carry the id, which
# a process that starts a session of its own keeps, and those of the
# sessions such processes lead. Its temporary files go to a folder of the
# run (TMPDIR), removed when the run ends.
#
# While any stage runs, the script waits for whichever ends first (seen at
# the latest 2 s after) or the next bound or report to come; a trap
# interrupts that wait (it would not interrupt a foreground command). Once a stage fails, every stage still
# running is ended with all its processes, the failed stage's name and the
# last lines of its log are printed, its row in the table says "failed",
# and the script exits 1. INT, TERM and HUP, once or more, end the run
# alike (exit 130, 143, 129); the clean-up ignores them. A watchdog in a
# session of its own ends every process of the run's stages once the
# script is gone without its clean-up (killed by SIGKILL). The table is
# also written to STAGE_TABLE_FILE when the sourcing script names one.
#
# Run as `bash stage_times.sh --watchdog PID START RUN DIR` this file is
# that watchdog.

# stage_processes RUN: the processes of the run RUN, one id a line, zombies
# left out: those whose KEL_TEST_STAGE names one of its stages, and those
# of the sessions such a process leads. Never the caller: it carries no id
# of its own run. (A session is named by its leader only while the leader
# runs: once a session is empty, the kernel gives its id to the next
# process it starts.)
stage_processes() {
  local run="${1//./\\.}" marked
  marked="$(grep -lzE "^KEL_TEST_STAGE=(.* )?$run\.[0-9]+( .*)?\$" /proc/[0-9]*/environ 2>/dev/null |
    cut -d/ -f3 || true)"
  ps -e -o pid=,sid=,stat= 2>/dev/null | awk -v marked="$marked" -v self="$$" '
    BEGIN { n = split(marked, m, "\n"); for (i = 1; i <= n; i++) own[m[i]] = 1 }
    $1 != self && $3 !~ /^Z/ && (($1 in own) || ($2 in own)) { print $1 }' || true
}

# stage_end RUN GRACE: ends every process of the run (see stage_processes):
# TERM once to each, and to each that starts later, KILL to those left
# after GRACE seconds. Returns once none is left, or 5 s after the KILL
# with a line naming those that outlived it.
stage_end() {
  local run="$1" grace="$2"
  local pids pid fresh signalled=" " kill_at=$((SECONDS + grace)) give_up=$((SECONDS + grace + 5))
  while :; do
    pids="$(stage_processes "$run")"
    [ -n "$pids" ] || return 0
    if [ "$SECONDS" -ge "$give_up" ]; then
      echo "test.sh: processes of the run outlived SIGKILL: ${pids//$'\n'/ }" >&2 || true
      return 1
    fi
    if [ "$SECONDS" -ge "$kill_at" ]; then
      # shellcheck disable=SC2086
      kill -s KILL $pids 2>/dev/null || true
    else
      fresh=()
      for pid in $pids; do
        if [[ "$signalled" != *" $pid "* ]]; then fresh+=("$pid"); fi
      done
      if [ ${#fresh[@]} -gt 0 ]; then
        kill -s TERM "${fresh[@]}" 2>/dev/null || true
        signalled+="${fresh[*]} "
      fi
    fi
    sleep 0.1
  done
}

# stage_stat PID: sets STAGE_STAT to the state and the start time (fields 3
# and 22 of /proc/PID/stat, the start in clock ticks since boot) of the
# process PID; fails when there is none.
stage_stat() {
  local stat fields
  read -r stat 2>/dev/null </proc/"$1"/stat || return 1
  read -ra fields <<<"${stat##*) }"
  STAGE_STAT=("${fields[0]}" "${fields[19]}")
}

# stage_alive PID START: the process PID started at START and has not ended
# (a zombie has).
stage_alive() {
  stage_stat "$1" && [ "${STAGE_STAT[1]}" = "$2" ] && [ "${STAGE_STAT[0]}" != Z ]
}

# stage_watchdog PID START RUN DIR: once the runner PID (started at START)
# is gone, ends every process of the run RUN within 5 s and removes the
# run's temporary folder DIR. The runner ends it when it cleans up itself.
stage_watchdog() {
  trap '' INT HUP PIPE
  while stage_alive "$1" "$2"; do sleep 0.2; done
  echo "test.sh: the runner ($1) ended without its clean-up; ending its stages" >&2 || true
  stage_end "$3" 3
  rm -rf "$4"
}

if [ "${1:-}" = --watchdog ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
  stage_watchdog "$2" "$3" "$4" "$5"
  exit
fi

# stage_group_nice NICENESS FILE: gives the scheduler group of this session
# (FILE, /proc/self/autogroup: where the kernel groups each session's
# processes, a niceness counts only inside the group) that niceness. Without
# CAP_SYS_ADMIN the kernel takes one such write in 100 ms machine-wide and
# refuses the others for that rate: the write is tried again until the
# group reads the niceness back, for at most 10 s. Any other refusal, or
# none taken in that time, is one line on stderr; without FILE (a kernel
# without autogroup) nothing is done. A group starts at niceness 0.
stage_group_nice() {
  local niceness="$1" file="$2" error="" group="" give_up=$((SECONDS + 10))
  if [ "$niceness" -eq 0 ] || [ ! -e "$file" ]; then return 0; fi
  while :; do
    error="$(LC_ALL=C; echo "$niceness" 2>&1 >"$file")"
    group="$(cat "$file" 2>/dev/null)"
    if [[ "$group" == *" nice $niceness" ]]; then return 0; fi
    if [[ "$error" != *"Resource temporarily unavailable"* ]] || [ "$SECONDS" -ge "$give_up" ]; then break; fi
    sleep 0.02
  done
  echo "test.sh: this stage's scheduler group (${group:-$file}) did not take niceness $niceness: ${error:-no error}" >&2
}

STAGE_ROWS=()
STAGE_SCRIPT_T0="$(date +%s.%N)"
STAGE_SCRIPT_CPU0=""
STAGE_FAILURE=""
STAGE_AUTOGROUP=/proc/self/autogroup
# Seconds between two reports of a wait, and before the clean-up's KILL.
STAGE_WAIT_REPORT_SECONDS=300
STAGE_END_GRACE_SECONDS=10
STAGE_BOUND_SCALE="${KEL_STAGE_BOUND_SCALE:-1}"
if ! [[ "$STAGE_BOUND_SCALE" =~ ^[0-9]*\.?[0-9]+$ ]] || [ "$(awk -v s="$STAGE_BOUND_SCALE" 'BEGIN { print (s > 0) }')" != 1 ]; then
  echo "test.sh: KEL_STAGE_BOUND_SCALE '$STAGE_BOUND_SCALE' is not a number above 0" >&2
  exit 2
fi
# By stage name: start time, busy-time reading at the start, end time, exit
# status, log (background stages only), niceness, process id, bound in
# seconds, the time (as EPOCHSECONDS) past which it fails. STAGE_RUNNING
# maps the process id of each stage still running to its name, and
# STAGE_STARTED to its start time (stage_stat); STAGE_ORDER holds the names
# in the order the stages started.
declare -A STAGE_T0=() STAGE_CPU0=() STAGE_T1=() STAGE_STATUS=() STAGE_LOG=() STAGE_NICE=() STAGE_PID=()
declare -A STAGE_BOUND=() STAGE_DEADLINE=() STAGE_RUNNING=() STAGE_STARTED=()
STAGE_ORDER=()
# The run's id (in every stage's KEL_TEST_STAGE), its temporary folder, its
# watchdog, and the timer process of the current wait.
STAGE_RUN_ID="$$.$(date +%s%N)"
STAGE_RUN_DIR=""
STAGE_WATCHDOG=""
STAGE_TIMER=""
STAGE_NEXT_CHECK=0
# The stage whose wait is reported, and when the next report is due.
STAGE_WAITING=""
STAGE_WAIT_T0=0
STAGE_WAIT_NEXT=0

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
# "M min S s" of a number of seconds
stage_minutes() { echo "$(($1 / 60)) min $(($1 % 60)) s"; }

# What a stage's process runs (bash -c, arguments NICENESS FILE SCRIPT
# FUNCTION): its group's niceness, then the stage.
STAGE_START_SCRIPT="$(declare -f stage_group_nice)"'
stage_group_nice "$1" "$2"
exec bash "$3" --stage "$4"'

# stage_start NAME NICENESS BOUND FUNCTION: starts the stage's process, its
# standard input from /dev/null, its output where the caller's goes, its
# scheduler group at its niceness (stage_group_nice).
stage_start() {
  local name="$1" niceness="$2" bound="$3" fn="$4"
  STAGE_ORDER+=("$name")
  STAGE_T0["$name"]="$(stage_now)"
  STAGE_CPU0["$name"]="$(stage_cpu)"
  STAGE_NICE["$name"]="$niceness"
  STAGE_BOUND["$name"]="$(awk -v b="$bound" -v s="$STAGE_BOUND_SCALE" 'BEGIN { printf "%d", b * s + 0.5 }')"
  # Whole seconds: past the deadline the bound has passed, whatever the
  # fraction of the second the stage started in.
  STAGE_DEADLINE["$name"]=$((EPOCHSECONDS + 1 + STAGE_BOUND[$name]))
  KEL_TEST_STAGE="${KEL_TEST_STAGE:+$KEL_TEST_STAGE }$STAGE_RUN_ID.${#STAGE_ORDER[@]}" TMPDIR="$STAGE_RUN_DIR" \
    nice -n "$niceness" setsid -w bash -c "$STAGE_START_SCRIPT" stage "$niceness" "$STAGE_AUTOGROUP" "$STAGE_SCRIPT" "$fn" \
    </dev/null &
  STAGE_PID["$name"]=$!
  STAGE_RUNNING[$!]="$name"
  STAGE_STARTED[$!]=""
  if stage_stat $!; then STAGE_STARTED[$!]="${STAGE_STAT[1]}"; fi
}

stage_run() {
  local name="$1" bound="$2" fn="$3"
  echo "test.sh: == $name"
  stage_start "$name" 0 "$bound" "$fn"
  stage_watch "${STAGE_PID[$name]}"
  STAGE_ROWS+=("$name|$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]}")|$(stage_busy "${STAGE_CPU0[$name]}" "$(stage_cpu)")|")
}

stage_background() {
  local name="$1" log="$2" niceness="$3" bound="$4" fn="$5"
  STAGE_LOG["$name"]="$log"
  stage_start "$name" "$niceness" "$bound" "$fn" >"$log" 2>&1
  echo "test.sh: == $name (beside the stages that follow, nice $niceness; output in $log)"
}

stage_wait() {
  local name="$1" waited cpu
  echo "test.sh: waiting for: $name (log: ${STAGE_LOG[$name]})"
  waited="$(stage_now)"
  cpu="$(stage_cpu)"
  STAGE_WAITING="$name"
  STAGE_WAIT_T0=$EPOCHSECONDS
  STAGE_WAIT_NEXT=$((EPOCHSECONDS + STAGE_WAIT_REPORT_SECONDS))
  stage_watch "${STAGE_PID[$name]}"
  STAGE_WAITING=""
  STAGE_ROWS+=("waiting for: $name|$(stage_seconds "$waited" "$(stage_now)")|$(stage_busy "$cpu" "$(stage_cpu)")|")
  echo "test.sh: == $name (ended)"
  cat "${STAGE_LOG[$name]}"
  STAGE_ROWS+=("$name|$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]}")||beside other stages")
  unset "STAGE_LOG[$name]"
}

# stage_report_wait: once a report of the current wait is due, prints how
# long the script has waited and the last line of the stage's log.
stage_report_wait() {
  local last
  if [ -z "$STAGE_WAITING" ] || [ "$EPOCHSECONDS" -lt "$STAGE_WAIT_NEXT" ]; then return 0; fi
  last="$(tail -n 1 "${STAGE_LOG[$STAGE_WAITING]}" 2>/dev/null | tr -d '\r' | cut -c 1-200)"
  echo "test.sh: waiting for: $STAGE_WAITING, $(stage_minutes $((EPOCHSECONDS - STAGE_WAIT_T0))) so far;" \
       "the last line of its log: ${last:-(none yet)}"
  STAGE_WAIT_NEXT=$((STAGE_WAIT_NEXT + STAGE_WAIT_REPORT_SECONDS))
}

# stage_check_bounds: the first running stage past its bound fails the run;
# else STAGE_NEXT_CHECK is the number of seconds until the next bound or
# report of a wait is due, 2 at most.
stage_check_bounds() {
  local pid name left
  STAGE_NEXT_CHECK=2
  if [ -n "$STAGE_WAITING" ] && [ $((STAGE_WAIT_NEXT - EPOCHSECONDS)) -lt "$STAGE_NEXT_CHECK" ]; then
    STAGE_NEXT_CHECK=$((STAGE_WAIT_NEXT - EPOCHSECONDS))
  fi
  for pid in "${!STAGE_RUNNING[@]}"; do
    name="${STAGE_RUNNING[$pid]}"
    left=$((STAGE_DEADLINE[$name] - EPOCHSECONDS))
    if [ "$left" -le 0 ]; then stage_timed_out "$name"; fi
    if [ "$left" -lt "$STAGE_NEXT_CHECK" ]; then STAGE_NEXT_CHECK=$left; fi
  done
  if [ "$STAGE_NEXT_CHECK" -lt 1 ]; then STAGE_NEXT_CHECK=1; fi
}

# stage_reap: records each stage that has ended (its process gone, or a
# zombie), with its exit status from `wait PID` (bash keeps the status of
# a background process it has reaped); the first that failed stops the
# run.
stage_reap() {
  local pid name status
  for pid in "${!STAGE_RUNNING[@]}"; do
    if stage_alive "$pid" "${STAGE_STARTED[$pid]}"; then continue; fi
    name="${STAGE_RUNNING[$pid]}"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    STAGE_T1["$name"]="$(stage_now)"
    STAGE_STATUS["$name"]="$status"
    unset "STAGE_RUNNING[$pid]"
    if [ "$status" -ne 0 ]; then stage_failed "$name"; fi
  done
}

# stage_watch PID: waits until the stage of PID has ended, recording each
# stage that ends before it; the first that fails, or that outlives its
# bound, stops the run. The wait ends when a stage ends or a timer process
# (sleep) does, at the next bound or report and at least every 2 s: bash's
# `wait -n` misses a process that ended while the script ran another
# command.
stage_watch() {
  local until="$1"
  while :; do
    stage_reap
    if [ -z "${STAGE_RUNNING[$until]+set}" ]; then return 0; fi
    stage_report_wait
    stage_check_bounds
    sleep "$STAGE_NEXT_CHECK" &
    STAGE_TIMER=$!
    wait -n "${!STAGE_RUNNING[@]}" "$STAGE_TIMER" 2>/dev/null || true
    kill "$STAGE_TIMER" 2>/dev/null || true
    wait "$STAGE_TIMER" 2>/dev/null || true
    STAGE_TIMER=""
  done
}

# stage_sweep: ends every process of every stage (stage_end), each running
# stage counted as stopped.
stage_sweep() {
  local name
  stage_end "$STAGE_RUN_ID" "$STAGE_END_GRACE_SECONDS" || true
  for name in "${STAGE_RUNNING[@]}"; do
    wait "${STAGE_PID[$name]}" 2>/dev/null || true
    STAGE_T1["$name"]="$(stage_now)"
    STAGE_STATUS["$name"]=stopped
  done
  STAGE_RUNNING=()
}

# stage_stop NAME WHY: the stage NAME failed (WHY, as the message shows it):
# ends the others, names it with the end of its log, exits 1. Signals from
# here on change nothing: the run is ending.
stage_stop() {
  local name="$1" why="$2" log="${STAGE_LOG[$1]:-}"
  trap '' INT TERM HUP
  STAGE_FAILURE="$name"
  unset "STAGE_RUNNING[${STAGE_PID[$name]}]"
  stage_sweep
  {
    echo
    echo "test.sh: FAILED: stage \"$name\" ($why); every other stage ended"
    if [ -n "$log" ]; then
      echo "test.sh: the last 40 lines of its output ($log):"
      tail -n 40 "$log" | sed 's/^/  | /'
    else
      echo "test.sh: its output is above"
    fi
  } >&2 || true
  exit 1
}

stage_failed() {
  stage_stop "$1" "exit ${STAGE_STATUS[$1]}, $(stage_seconds "${STAGE_T0[$1]}" "${STAGE_T1[$1]}") s after it started"
}

stage_timed_out() {
  STAGE_T1["$1"]="$(stage_now)"
  STAGE_STATUS["$1"]="timed out"
  stage_stop "$1" "no end after ${STAGE_BOUND[$1]} s"
}

# stage_table STATUS: the table of the rows, with the stages that have none
# (the failed one, those ended with it, background stages that ended
# unwaited), and the total.
stage_table() {
  local status="$1" row name seconds busy note
  for name in "${STAGE_ORDER[@]}"; do
    for row in "${STAGE_ROWS[@]}"; do
      if [[ "$row" == "$name|"* ]]; then continue 2; fi
    done
    seconds="$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]:-$(stage_now)}")"
    # A stage never seen to end was ended by the clean-up.
    case "${STAGE_STATUS[$name]:-stopped}" in
      0) note="passed" ;;
      stopped | "timed out") note="${STAGE_STATUS[$name]:-stopped}" ;;
      *) note="failed (exit ${STAGE_STATUS[$name]})" ;;
    esac
    if [ "${STAGE_NICE[$name]}" -ne 0 ]; then note+=", beside other stages"; fi
    STAGE_ROWS+=("$name|$seconds||$note")
  done
  echo "test.sh: stage wall times (busy: the CPUs $STAGE_CPUS during the stage)"
  printf '  %-56s %8s %6s  %s\n' "stage" "seconds" "busy" ""
  for row in "${STAGE_ROWS[@]}"; do
    IFS='|' read -r name seconds busy note <<<"$row"
    printf '  %-56s %8s %6s  %s\n' "$name" "$seconds" "$busy" "$note"
  done
  seconds="$(stage_seconds "$STAGE_SCRIPT_T0" "$(stage_now)")"
  printf '  %-56s %8s %6s  %s\n' "total" "$seconds" "$(stage_busy "$STAGE_SCRIPT_CPU0" "$(stage_cpu)")" \
         "($(stage_minutes "$seconds"), exit $status)"
}

# stage_finish (the EXIT trap): ends whatever still runs (the script failed
# outside a stage, or was interrupted) and whatever an ended stage left
# behind, the watchdog and the run's temporary folder, then prints the
# table, also to STAGE_TABLE_FILE. Signals are ignored from here on, and a
# closed standard output (a pipe's reader gone) ends nothing.
stage_finish() {
  local status=$? table
  # bash runs this trap also in an asynchronous child of the script that
  # ends before it runs its command (a stage or a timer being started):
  # the clean-up is the script's own.
  if [ "$BASHPID" != "$$" ]; then return "$status"; fi
  set +e
  trap '' INT TERM HUP PIPE
  if [ -n "$STAGE_TIMER" ]; then kill "$STAGE_TIMER" 2>/dev/null; fi
  stage_sweep
  if [ -n "$STAGE_WATCHDOG" ]; then
    kill "$STAGE_WATCHDOG" 2>/dev/null
    wait "$STAGE_WATCHDOG" 2>/dev/null
  fi
  if [ -n "$STAGE_RUN_DIR" ]; then rm -rf "$STAGE_RUN_DIR"; fi
  table="$(stage_table "$status")"
  if [ -n "${STAGE_TABLE_FILE:-}" ]; then echo "$table" >"$STAGE_TABLE_FILE"; fi
  printf '\n%s\n' "$table"
  if [ -n "$STAGE_FAILURE" ]; then echo "test.sh: FAILED: stage \"$STAGE_FAILURE\"" >&2; fi
  if [ -n "${STAGE_TABLE_FILE:-}" ]; then echo "test.sh: this table is also in $STAGE_TABLE_FILE"; fi
  return "$status"
}

# The first INT, TERM or HUP ends the run (exit 128 + the signal's number);
# any that follows is ignored.
stage_interrupted() {
  trap '' INT TERM HUP
  echo "test.sh: interrupted by SIG$1; ending every stage" >&2 || true
  exit "$2"
}

STAGE_SCRIPT_CPU0="$(stage_cpu)"
trap stage_finish EXIT
trap 'stage_interrupted INT 130' INT
trap 'stage_interrupted TERM 143' TERM
trap 'stage_interrupted HUP 129' HUP
# The run's folder stands in for /tmp and has its mode: a stage's process
# that runs as another user (apt's downloads, a test that drops root) makes
# its files there too.
STAGE_RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/kel-test-run.XXXXXX")"
chmod 1777 "$STAGE_RUN_DIR"
stage_stat $$
setsid bash "${BASH_SOURCE[0]}" --watchdog "$$" "${STAGE_STAT[1]}" "$STAGE_RUN_ID" "$STAGE_RUN_DIR" </dev/null &
STAGE_WATCHDOG=$!
