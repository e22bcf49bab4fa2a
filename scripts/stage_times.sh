# Sourced by scripts/test.sh: runs its stages, each a process of its own,
# stops the whole run at the first stage that fails, and prints a table of
# each stage's wall time with the total when the script exits (also when a
# stage fails), with how busy the script's CPUs were during each stage in
# the foreground.
#
#   stage_run NAME FUNCTION  runs a stage in the foreground (its output to
#                            the terminal) and waits for it
#   stage_background NAME LOG NICENESS FUNCTION
#                            starts a stage beside those that follow, at
#                            that lower CPU priority (19: it takes only what
#                            they leave idle), its output to LOG
#   stage_wait NAME          waits for it (the wait is a row of its own),
#                            prints LOG and records its time
#
# A stage is `bash $STAGE_SCRIPT --stage FUNCTION` (the sourcing script
# sets STAGE_SCRIPT and runs FUNCTION at its top level for --stage, so
# set -e stops the stage at its first failing command: bash ignores it in a
# function called from an `if` or a `||` list). Each stage starts a session
# of its own (setsid) and carries KEL_TEST_STAGE=<its id> in its
# environment: its processes are those of the session and those that carry
# the id, which a process that starts a session of its own keeps.
#
# While any stage runs, the script waits for whichever ends first; a trap
# interrupts that wait (it would not interrupt a foreground command). Once a
# stage fails, every stage still running is ended with all its processes,
# the failed stage's name and the last lines of its log are printed, its
# row in the table says "failed", and the script exits 1.

STAGE_ROWS=()
STAGE_SCRIPT_T0="$(date +%s.%N)"
STAGE_SCRIPT_CPU0=""
STAGE_FAILURE=""
# By stage name: start time, busy-time reading at the start, end time, exit
# status, log (background stages only), niceness, process id, the id in its
# processes' environment. STAGE_RUNNING maps the process id of each stage
# still running to its name; STAGE_ORDER holds the names in the order the
# stages started.
declare -A STAGE_T0=() STAGE_CPU0=() STAGE_T1=() STAGE_STATUS=() STAGE_LOG=() STAGE_NICE=() STAGE_PID=()
declare -A STAGE_ID=() STAGE_RUNNING=()
STAGE_ORDER=()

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

# stage_start NAME NICENESS FUNCTION: starts the stage's process, its
# standard input from /dev/null, its output where the caller's goes. Where
# the kernel groups the processes of each session for the scheduler
# (autogroup), a niceness counts only inside the group: the stage's group
# gets the stage's niceness too, so a stage at 19 still takes only the time
# the others leave idle.
stage_start() {
  local name="$1" niceness="$2" fn="$3"
  STAGE_ORDER+=("$name")
  STAGE_T0["$name"]="$(stage_now)"
  STAGE_CPU0["$name"]="$(stage_cpu)"
  STAGE_NICE["$name"]="$niceness"
  STAGE_ID["$name"]="$$.${#STAGE_ORDER[@]}.$(date +%s%N)"
  KEL_TEST_STAGE="${STAGE_ID[$name]}" nice -n "$niceness" setsid -w \
    bash -c 'echo "$1" >/proc/self/autogroup 2>/dev/null; exec bash "$2" --stage "$3"' stage \
    "$niceness" "$STAGE_SCRIPT" "$fn" </dev/null &
  STAGE_PID["$name"]=$!
  STAGE_RUNNING[$!]="$name"
}

stage_run() {
  local name="$1" fn="$2"
  echo "test.sh: == $name"
  stage_start "$name" 0 "$fn"
  stage_watch "${STAGE_PID[$name]}"
  STAGE_ROWS+=("$name|$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]}")|$(stage_busy "${STAGE_CPU0[$name]}" "$(stage_cpu)")|")
}

stage_background() {
  local name="$1" log="$2" niceness="$3" fn="$4"
  STAGE_LOG["$name"]="$log"
  stage_start "$name" "$niceness" "$fn" >"$log" 2>&1
  echo "test.sh: == $name (beside the stages that follow, nice $niceness; output in $log)"
}

stage_wait() {
  local name="$1" waited cpu
  waited="$(stage_now)"
  cpu="$(stage_cpu)"
  stage_watch "${STAGE_PID[$name]}"
  STAGE_ROWS+=("waiting for: $name|$(stage_seconds "$waited" "$(stage_now)")|$(stage_busy "$cpu" "$(stage_cpu)")|")
  echo "test.sh: == $name (ended)"
  cat "${STAGE_LOG[$name]}"
  STAGE_ROWS+=("$name|$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]}")||beside other stages")
  unset "STAGE_LOG[$name]"
}

# stage_watch PID: waits until the stage of PID has ended, recording each
# stage that ends before it; the first that fails stops the run.
stage_watch() {
  local until="$1" pid status
  while [ -n "${STAGE_RUNNING[$until]+set}" ]; do
    pid=""
    status=0
    wait -n -p pid "${!STAGE_RUNNING[@]}" || status=$?
    if [ -z "$pid" ]; then
      echo "test.sh: lost track of the stages (wait exited $status)" >&2
      exit 1
    fi
    STAGE_T1["${STAGE_RUNNING[$pid]}"]="$(stage_now)"
    STAGE_STATUS["${STAGE_RUNNING[$pid]}"]="$status"
    if [ "$status" -ne 0 ]; then stage_failed "${STAGE_RUNNING[$pid]}"; fi
    unset "STAGE_RUNNING[$pid]"
  done
}

# stage_sweep: ends every process of every stage, each running stage
# counted as stopped. A stage's processes are those that carry its id, and
# those of its session while its leader runs or has just ended (a session
# id is a process id, free for reuse once its leader is reaped), zombies
# left out. TERM to each, again every 0.1 s (to those that started since),
# then KILL for what is left after 10 s.
stage_sweep() {
  local name pid pids round signal=TERM sessions=() ids=()
  for name in "${STAGE_RUNNING[@]}" "$STAGE_FAILURE"; do
    [ -z "$name" ] || sessions+=("${STAGE_PID[$name]}")
  done
  for name in "${STAGE_ORDER[@]}"; do ids+=(-e "KEL_TEST_STAGE=${STAGE_ID[$name]}"); done
  [ ${#ids[@]} -gt 0 ] || return 0
  for ((round = 0; round <= 100; round++)); do
    pids="$({
      for pid in "${sessions[@]}"; do
        ps -o pid=,stat= -s "$pid" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }' || true
      done
      grep -lzx "${ids[@]}" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
    } | sort -un)"
    [ -n "$pids" ] || break
    if [ "$round" -eq 100 ]; then signal=KILL; fi
    # shellcheck disable=SC2086
    kill -s "$signal" $pids 2>/dev/null || true
    sleep 0.1
  done
  for name in "${STAGE_RUNNING[@]}"; do
    wait "${STAGE_PID[$name]}" 2>/dev/null || true
    STAGE_T1["$name"]="$(stage_now)"
    STAGE_STATUS["$name"]=stopped
  done
  STAGE_RUNNING=()
}

# The stage NAME failed: ends the others, names it with the end of its log.
stage_failed() {
  local name="$1" log="${STAGE_LOG[$1]:-}"
  STAGE_FAILURE="$name"
  unset "STAGE_RUNNING[${STAGE_PID[$name]}]"
  stage_sweep
  echo >&2
  echo "test.sh: FAILED: stage \"$name\" (exit ${STAGE_STATUS[$name]}," \
       "$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]}") s after it started); every other stage ended" >&2
  if [ -n "$log" ]; then
    echo "test.sh: the last 40 lines of its output ($log):" >&2
    tail -n 40 "$log" | sed 's/^/  | /' >&2
  else
    echo "test.sh: its output is above" >&2
  fi
  exit 1
}

stage_table() {
  local status=$? row name seconds note
  trap - INT TERM HUP
  # Stages still running when the script stops (it failed outside a stage,
  # or was interrupted) are ended, and whatever an ended stage left behind.
  stage_sweep
  # The stages without a row: the failed one, those ended with it, and
  # background stages that ended unwaited.
  for name in "${STAGE_ORDER[@]}"; do
    for row in "${STAGE_ROWS[@]}"; do
      if [[ "$row" == "$name|"* ]]; then continue 2; fi
    done
    seconds="$(stage_seconds "${STAGE_T0[$name]}" "${STAGE_T1[$name]:-$(stage_now)}")"
    case "${STAGE_STATUS[$name]:-}" in
      0) note="passed" ;;
      stopped) note="stopped" ;;
      *) note="failed (exit ${STAGE_STATUS[$name]:-?})" ;;
    esac
    if [ "${STAGE_NICE[$name]}" -ne 0 ]; then note+=", beside other stages"; fi
    STAGE_ROWS+=("$name|$seconds||$note")
  done
  echo
  echo "test.sh: stage wall times (busy: the CPUs $STAGE_CPUS during the stage)"
  printf '  %-56s %8s %6s  %s\n' "stage" "seconds" "busy" ""
  for row in "${STAGE_ROWS[@]}"; do
    IFS='|' read -r name seconds busy note <<<"$row"
    printf '  %-56s %8s %6s  %s\n' "$name" "$seconds" "$busy" "$note"
  done
  seconds="$(stage_seconds "$STAGE_SCRIPT_T0" "$(stage_now)")"
  printf '  %-56s %8s %6s  %s\n' "total" "$seconds" "$(stage_busy "$STAGE_SCRIPT_CPU0" "$(stage_cpu)")" \
         "($((seconds / 60)) min $((seconds % 60)) s, exit $status)"
  if [ -n "$STAGE_FAILURE" ]; then echo "test.sh: FAILED: stage \"$STAGE_FAILURE\"" >&2; fi
  return "$status"
}
stage_interrupted() {
  echo "test.sh: interrupted by SIG$1; ending every stage" >&2
  exit "$2"
}
STAGE_SCRIPT_CPU0="$(stage_cpu)"
trap stage_table EXIT
trap 'stage_interrupted INT 130' INT
trap 'stage_interrupted TERM 143' TERM
trap 'stage_interrupted HUP 129' HUP
