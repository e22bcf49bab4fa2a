# Sourced by scripts/test.sh: runs its stages, each a process of its own,
# stops the whole run at the first stage that fails or hangs, and prints a
# table of each stage's wall time with the total when the script exits
# (also when a stage fails or the run is interrupted), with how busy the
# script's CPUs were during each stage in the foreground.
#
#   stage_run NAME FUNCTION [OUTPUT...]
#                            runs a stage in the foreground (its output to
#                            the terminal) and waits for it
#   stage_background NAME LOG NICENESS FUNCTION [OUTPUT...]
#                            starts a stage beside those that follow, at
#                            that lower CPU priority (19: it takes only what
#                            they leave idle), its output to LOG
#   stage_wait NAME          waits for it (the wait is a row of its own),
#                            saying at once what it waits for and every 5
#                            minutes how long it has waited with the last
#                            line of the stage's log; prints LOG and
#                            records its time
#
# OUTPUT names the files or folders (a name may hold wildcards, expanded at
# each look) where the stage writes output of its own besides LOG or the
# terminal; each stage's own temporary folder counts too.
#
# No stage is stopped for its time, only for making no progress. Every
# few seconds (a twentieth of the limit below, 0.5 to 30 s) the script
# looks at each running stage's processes and output. A stage makes
# progress while its processes use CPU time, or wait for a CPU, 1 s of it
# in all (CPU time from /proc/PID/stat with that of the children they
# reaped, the wait from each thread's schedstat), while one of them is
# runnable when the script looks, while they start or end a process, or
# while its output (LOG, each OUTPUT, its temporary folder) changes.
# Waiting for a CPU counts as using one: a process starved by busier ones
# at a higher priority (a build at niceness 19 beside the tests) gets
# almost no CPU time but stays runnable, its wait in the run queue growing
# as fast as the clock (schedstat adds it when the process next runs),
# while a hung process sleeps and has neither. A stage without
# progress for KEL_STAGE_HANG_SECONDS (600 unless set) of the time the
# script watched it fails the run as hung, its row "hung". A stage beside
# the others whose processes use 3 times that in CPU time without a line
# of output fails it as spinning (CPU time, never wall time: a starved
# stage uses little). The message names the stage, its processes with how
# long each has run and its command line, and the setting.
#
# A stage is `bash $STAGE_SCRIPT --stage FUNCTION` (the sourcing script
# sets STAGE_SCRIPT and runs FUNCTION at its top level for --stage, so
# set -e stops the stage at its first failing command: bash ignores it in a
# function called from an `if` or a `||` list). Each stage starts a session
# of its own (setsid) and carries the id of the run and of the stage in
# KEL_TEST_STAGE (after those of the stages it runs inside, when the run is
# itself part of a stage): its processes are those that carry the id, which
# a process that starts a session of its own keeps, and those of the
# sessions such processes lead. Its temporary files go to a folder of its
# own in a folder of the run (TMPDIR), removed when the run ends.
#
# While any stage runs, the script waits on a descriptor that never has
# data (`read -t`, no process started), a quarter of a second at a time,
# and then sees whether a stage has ended (bash's `wait -n` misses a
# process that ended while the script ran another command) or a signal
# came. Once a stage fails, every stage still running is ended with all
# its processes, the failed stage's name and the
# last lines of its log are printed, its row in the table says "failed",
# and the script exits 1. INT, TERM and HUP, once or more, end the run
# alike (exit 130, 143, 129); the clean-up ignores them. A closed standard
# output or error (`| tee` ended by the same signal) changes nothing. A
# watchdog in a session of its own ends every process of the run's stages
# once the script is gone without its clean-up (killed by SIGKILL). The
# table is also written to STAGE_TABLE_FILE when the sourcing script names
# one.
#
# Run as `bash stage_times.sh --watchdog PID START RUN DIR` this file is
# that watchdog.

# stage_pause SECONDS: waits that long without starting a process, on the
# descriptor STAGE_WAKE, which never has data (a signal's trap runs
# meanwhile, and the wait goes on to its end).
stage_pause() {
  read -r -t "$1" -u "$STAGE_WAKE" _ || true
}

# stage_scan RUN: the processes of the run RUN, zombies left out: those
# whose KEL_TEST_STAGE names one of its stages, and those of the sessions
# such a process leads. Never the caller: it carries no id of its own run.
# (A session is named by its leader only while the leader runs: once a
# session is empty, the kernel gives its id to the next process it
# starts.) One line each: the stage's number in the run, the process id,
# its parent's, its start (clock ticks since boot), its state, its number
# of threads, its CPU time with that of the children it reaped
# (utime+stime+cutime+cstime, clock ticks) and its main thread's time
# waiting for a CPU (ns; "-" where the kernel keeps none).
#
# stage_scan RUN FILE writes them to FILE: mawk stops at a read error (a
# process that ends while it reads its files), so a scan that fails is
# made again, 10 times at most; fails when none was whole (FILE then holds
# what the last one saw). On a busy machine a scan takes seconds, and any
# process of the machine that ends meanwhile can fail it.
stage_scan() {
  local dirs=(/proc/[0-9]*) list
  printf -v list '%s ' "${dirs[@]}"
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if stage_scan_once "$1" "$list" >"$2" 2>/dev/null; then return 0; fi
  done
  return 1
}
stage_scan_once() {
  awk -v run="$1." -v self="$$" -v procs="$2" 'BEGIN {
    n = split(procs, dirs, " ")
    # The stage of each process that carries the run'"'"'s id.
    RS = "\0"
    for (i = 1; i <= n; i++) {
      file = dirs[i] "/environ"
      while ((getline entry < file) > 0) {
        if (substr(entry, 1, 15) != "KEL_TEST_STAGE=") continue
        k = split(substr(entry, 16), ids, " ")
        for (j = 1; j <= k; j++) {
          number = substr(ids[j], length(run) + 1)
          if (substr(ids[j], 1, length(run)) == run && number ~ /^[0-9]+$/) stage[substr(dirs[i], 7)] = number
        }
        break
      }
      close(file)
    }
    RS = "\n"
    for (i = 1; i <= n; i++) {
      file = dirs[i] "/stat"
      got = (getline line < file)
      close(file)
      if (got <= 0) continue
      pid = substr(dirs[i], 7)
      sub(/^.*\) /, "", line)
      split(line, f, " ")
      if (pid == self || f[1] == "Z") continue
      if (pid in stage) number = stage[pid]
      else if (f[4] in stage) number = stage[f[4]]
      else continue
      wait = "-"
      file = dirs[i] "/schedstat"
      if ((getline line < file) > 0) { split(line, w, " "); wait = w[2] }
      close(file)
      print number, pid, f[2], f[20], f[1], f[18], f[12] + f[13] + f[14] + f[15], wait
    }
  }'
}

# stage_processes RUN FILE: the ids of the processes of the run RUN
# (stage_scan, through FILE), one a line.
stage_processes() {
  local number pid status=0
  stage_scan "$1" "$2" || status=1
  while read -r number pid _; do
    if [ -n "$pid" ]; then echo "$pid"; fi
  done <"$2"
  return "$status"
}

# stage_end RUN GRACE FILE [PID...]: ends every process of the run (see
# stage_scan, through FILE) and each PID (the caller's children that start
# the stages: a scan misses one between its fork and its exec, its
# environment still the caller's) that has not ended: TERM once to each,
# and to each that starts later, KILL to those left GRACE seconds after the
# first TERM. A process that took the TERM is followed until it ends, also
# once no scan names it: one without the run's id is named only while the
# leader of its session runs, and the TERM ends that leader too. Returns
# once none is left, or 5 s after the first KILL with a line naming those
# that outlived it. The times count from the signals, not from the call: a
# scan can take seconds on a busy machine, and every process still gets its
# TERM and its KILL. Only a whole scan can show that none is left: after 20
# failed scans in a row that found none, a line says so and it returns 1.
stage_end() {
  local run="$1" grace="$2" file="$3"
  shift 3
  local pids pid fresh kill_at="" give_up="" whole failed=0
  # The start time (stage_stat) of each process that took the TERM, by id.
  local -A signalled=()
  while :; do
    whole=1
    pids="$(stage_processes "$run" "$file")" || whole=""
    for pid in "$@"; do
      if [[ $'\n'"$pids"$'\n' != *$'\n'"$pid"$'\n'* ]] && stage_stat "$pid" && [ "${STAGE_STAT[0]}" != Z ]; then
        pids+=$'\n'"$pid"
      fi
    done
    for pid in "${!signalled[@]}"; do
      if [[ $'\n'"$pids"$'\n' != *$'\n'"$pid"$'\n'* ]] && stage_alive "$pid" "${signalled[$pid]}"; then
        pids+=$'\n'"$pid"
      fi
    done
    pids="${pids#$'\n'}"
    if [ -z "$pids" ]; then
      if [ -n "$whole" ]; then return 0; fi
      failed=$((failed + 1))
      if [ "$failed" -ge 20 ]; then
        echo "test.sh: could not look at the run's processes (20 scans of /proc failed)" >&2 || true
        return 1
      fi
      stage_pause 0.1
      continue
    fi
    failed=0
    if [ -n "$kill_at" ] && [ "$SECONDS" -ge "$kill_at" ]; then
      if [ -n "$give_up" ] && [ "$SECONDS" -ge "$give_up" ]; then
        echo "test.sh: processes of the run outlived SIGKILL: ${pids//$'\n'/ }" >&2 || true
        return 1
      fi
      # shellcheck disable=SC2086
      kill -s KILL $pids 2>/dev/null || true
      give_up="${give_up:-$((SECONDS + 5))}"
    else
      fresh=()
      for pid in $pids; do
        if [ -z "${signalled[$pid]+set}" ]; then fresh+=("$pid"); fi
      done
      if [ ${#fresh[@]} -gt 0 ]; then
        kill -s TERM "${fresh[@]}" 2>/dev/null || true
        for pid in "${fresh[@]}"; do
          signalled["$pid"]=""
          if stage_stat "$pid"; then signalled["$pid"]="${STAGE_STAT[1]}"; fi
        done
      fi
      kill_at="${kill_at:-$((SECONDS + grace))}"
    fi
    stage_pause 0.1
  done
}

# stage_stat PID: sets STAGE_STAT to the state and the start time (fields 3
# and 22 of /proc/PID/stat, the start in clock ticks since boot) of the
# process PID; fails when there is none.
stage_stat() {
  local stat fields
  read -r stat 2>/dev/null </proc/"$1"/stat || return 1
  # shellcheck disable=SC2206 # the fields, split at spaces
  fields=(${stat##*) })
  STAGE_STAT=("${fields[0]}" "${fields[19]}")
}

# stage_alive PID START: the process PID started at START and has not ended
# (a zombie has).
stage_alive() {
  stage_stat "$1" && [ "${STAGE_STAT[1]}" = "$2" ] && [ "${STAGE_STAT[0]}" != Z ]
}

# stage_watchdog PID START RUN DIR: once the runner PID (started at START)
# is gone (it looks every second), ends every process of the run RUN
# within 5 s and removes the run's temporary folder DIR. The runner ends it
# when it cleans up itself.
stage_watchdog() {
  trap '' INT HUP PIPE
  exec {STAGE_WAKE}<> <(:)
  while stage_alive "$1" "$2"; do stage_pause 1; done
  echo "test.sh: the runner ($1) ended without its clean-up; ending its stages" >&2 || true
  stage_end "$3" 3 "$4/watchdog.scan"
  rm -rf "$4"
}

if [ "${1:-}" = --watchdog ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
  stage_watchdog "$2" "$3" "$4" "$5"
  exit
fi

# stage_group_nice NICENESS FILE TRIES: gives the scheduler group of this
# session (FILE, /proc/self/autogroup: where the kernel groups each
# session's processes, a niceness counts only inside the group) that
# niceness. Without CAP_SYS_ADMIN the kernel takes one such write in 100 ms
# machine-wide and refuses the others for that rate: the write is tried
# again, 20 ms apart, until the group reads the niceness back, TRIES times
# at most (a count, not a time: on a machine short of CPU each try takes
# longer, and the stages started at once try as often). Any other refusal,
# or none taken in that many tries, is one line on stderr; without FILE (a
# kernel without autogroup) nothing is done. A group starts at niceness 0.
stage_group_nice() {
  local niceness="$1" file="$2" tries="$3" error="" group=""
  if [ "$niceness" -eq 0 ] || [ ! -e "$file" ]; then return 0; fi
  while :; do
    error="$(LC_ALL=C; echo "$niceness" 2>&1 >"$file")"
    group="$(cat "$file" 2>/dev/null)"
    if [[ "$group" == *" nice $niceness" ]]; then return 0; fi
    tries=$((tries - 1))
    if [[ "$error" != *"Resource temporarily unavailable"* ]] || [ "$tries" -le 0 ]; then break; fi
    sleep 0.02
  done
  echo "test.sh: this stage's scheduler group (${group:-$file}) did not take niceness $niceness: ${error:-no error}" >&2
}

STAGE_ROWS=()
STAGE_SCRIPT_T0="${EPOCHREALTIME//[!0-9]/}"
STAGE_SCRIPT_CPU0=""
STAGE_FAILURE=""
STAGE_AUTOGROUP=/proc/self/autogroup
# Seconds between two reports of a wait and before the clean-up's KILL;
# the tries of a stage's group at its niceness.
STAGE_WAIT_REPORT_SECONDS=300
STAGE_END_GRACE_SECONDS=10
STAGE_GROUP_NICE_TRIES=500
# Seconds of wall time without progress after which a stage has hung, and
# of CPU time without a line of output after which a stage beside the
# others spins.
STAGE_HANG_SECONDS="${KEL_STAGE_HANG_SECONDS:-600}"
if ! [[ "$STAGE_HANG_SECONDS" =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "test.sh: KEL_STAGE_HANG_SECONDS '$STAGE_HANG_SECONDS' is not a whole number of seconds above 0" >&2
  exit 2
fi
STAGE_SPIN_SECONDS=$((3 * STAGE_HANG_SECONDS))
STAGE_CLOCK_TICKS="$(getconf CLK_TCK)"
# By stage name: start time (microseconds since 1970, as the other times
# below), busy-time reading at the start, end time, exit status, log
# (background stages only), niceness, process id, its own output files and
# folders (one a line) and its temporary folder.
# STAGE_RUNNING maps the process id of each stage still running to its
# name, and STAGE_STARTED to its start time (stage_stat); STAGE_ORDER holds
# the names in the order the stages started.
declare -A STAGE_T0=() STAGE_CPU0=() STAGE_T1=() STAGE_STATUS=() STAGE_LOG=() STAGE_NICE=() STAGE_PID=()
declare -A STAGE_OUTPUTS=() STAGE_TMP=() STAGE_RUNNING=() STAGE_STARTED=()
STAGE_ORDER=()
# What the last look saw (stage_sample), by stage name: its processes
# ("PID.START ..."), its output (sizes and times of its files), the time
# it was last looked at (microseconds), the time watched since its last
# progress (microseconds), the CPU time and wait used since then (ns), and
# the CPU time since its last line of output (clock ticks). By process
# ("PID.START"): its CPU time, its wait, its parent and its stage. And when
# the next look is due.
declare -A STAGE_SEEN_PROCS=() STAGE_SEEN_OUTPUT=() STAGE_SEEN_AT=() STAGE_IDLE=() STAGE_USED=() STAGE_SILENT_CPU=()
declare -A STAGE_PROC_CPU=() STAGE_PROC_WAIT=() STAGE_PROC_PARENT=() STAGE_PROC_STAGE=() STAGE_OUTPUT=()
STAGE_NEXT_SAMPLE=0
STAGE_SAMPLE_INTERVAL=0
# The run's id (in every stage's KEL_TEST_STAGE), its temporary folder, its
# watchdog, and the descriptor the script waits on (stage_pause). The
# script's own folder in the run's folder, and a file there: a command
# whose output the script reads while a stage runs writes it to a file
# there, never to a command substitution: bash 5.2 that runs a trap while
# it reads one has exited with status 2, or crashed.
STAGE_RUN_ID="$$.${EPOCHREALTIME//[!0-9]/}"
STAGE_RUN_DIR=""
STAGE_OWN_DIR=""
STAGE_SCRATCH=""
STAGE_WATCHDOG=""
STAGE_WAKE=""
# The stage whose wait is reported, and when the next report is due.
STAGE_WAITING=""
STAGE_WAIT_T0=0
STAGE_WAIT_NEXT=0

# stage_cpu: sets STAGE_CPU_READING to "BUSY TOTAL", jiffies of the CPUs
# this script may run on (STAGE_CPUS, from /proc/stat), so a stage's row
# shows how busy they were during it.
STAGE_CPUS=""
STAGE_CPU_READING=""
declare -A STAGE_CPU_WANTED=()
stage_cpu() {
  local cpu user nice system idle iowait irq softirq steal rest busy=0 total=0
  while read -r cpu user nice system idle iowait irq softirq steal rest; do
    if [[ "$cpu" != cpu* ]]; then break; fi
    if [ -n "${STAGE_CPU_WANTED[$cpu]+set}" ]; then
      busy=$((busy + user + nice + system + irq + softirq + steal))
      total=$((total + user + nice + system + idle + iowait + irq + softirq + steal))
    fi
  done </proc/stat
  STAGE_CPU_READING="$busy $total"
}
stage_cpus() {
  local key value part parts c
  while read -r key value; do
    if [ "$key" = Cpus_allowed_list: ]; then STAGE_CPUS="$value"; fi
  done </proc/self/status
  IFS=, read -ra parts <<<"$STAGE_CPUS"
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then
      for ((c = ${part%-*}; c <= ${part#*-}; c++)); do STAGE_CPU_WANTED["cpu$c"]=1; done
    else
      STAGE_CPU_WANTED["cpu$part"]=1
    fi
  done
}
stage_cpus
# stage_busy READING: sets STAGE_BUSY_PERCENT to how busy those CPUs were
# from that reading of stage_cpu to now, "-" when no time passed.
stage_busy() {
  local from to
  read -ra from <<<"$1"
  stage_cpu
  read -ra to <<<"$STAGE_CPU_READING"
  if [ $((to[1] - from[1])) -gt 0 ]; then
    STAGE_BUSY_PERCENT="$((100 * (to[0] - from[0]) / (to[1] - from[1])))%"
  else
    STAGE_BUSY_PERCENT=-
  fi
}

# What a stage's process runs (bash -c, arguments NICENESS FILE TRIES
# SCRIPT FUNCTION): its group's niceness, then the stage.
# shellcheck disable=SC2016 # expanded by the stage's bash
STAGE_START_SCRIPT="$(declare -f stage_group_nice)"'
stage_group_nice "$1" "$2" "$3"
exec bash "$4" --stage "$5"'

# stage_start NAME NICENESS FUNCTION [OUTPUT...]: starts the stage's
# process, its standard input from /dev/null, its output where the
# caller's goes, its scheduler group at its niceness (stage_group_nice).
stage_start() {
  local name="$1" niceness="$2" fn="$3" now="${EPOCHREALTIME//[!0-9]/}" outputs
  shift 3
  stage_check_interrupt
  STAGE_ORDER+=("$name")
  STAGE_T0["$name"]="$now"
  stage_cpu
  STAGE_CPU0["$name"]="$STAGE_CPU_READING"
  STAGE_NICE["$name"]="$niceness"
  printf -v outputs '%s\n' "$@"
  STAGE_OUTPUTS["$name"]="$outputs"
  STAGE_TMP["$name"]="$STAGE_RUN_DIR/stage.${#STAGE_ORDER[@]}"
  mkdir -m 1777 "${STAGE_TMP[$name]}"
  STAGE_SEEN_PROCS["$name"]=""
  STAGE_SEEN_OUTPUT["$name"]=""
  STAGE_SEEN_AT["$name"]="$now"
  STAGE_IDLE["$name"]=0
  STAGE_USED["$name"]=0
  STAGE_SILENT_CPU["$name"]=0
  KEL_TEST_STAGE="${KEL_TEST_STAGE:+$KEL_TEST_STAGE }$STAGE_RUN_ID.${#STAGE_ORDER[@]}" TMPDIR="${STAGE_TMP[$name]}" \
    nice -n "$niceness" setsid -w bash -c "$STAGE_START_SCRIPT" stage "$niceness" "$STAGE_AUTOGROUP" \
    "$STAGE_GROUP_NICE_TRIES" "$STAGE_SCRIPT" "$fn" </dev/null {STAGE_WAKE}<&- {STAGE_OUT}>&- {STAGE_ERR}>&- &
  STAGE_PID["$name"]=$!
  STAGE_RUNNING[$!]="$name"
  STAGE_STARTED[$!]=""
  if stage_stat $!; then STAGE_STARTED[$!]="${STAGE_STAT[1]}"; fi
}

stage_run() {
  local name="$1" fn="$2"
  shift 2
  echo "test.sh: == $name" || true
  stage_start "$name" 0 "$fn" "$@"
  stage_watch "${STAGE_PID[$name]}"
  stage_busy "${STAGE_CPU0[$name]}"
  STAGE_ROWS+=("$name|$(((STAGE_T1[$name] - STAGE_T0[$name] + 500000) / 1000000))|$STAGE_BUSY_PERCENT|")
}

stage_background() {
  local name="$1" log="$2" niceness="$3" fn="$4"
  shift 4
  STAGE_LOG["$name"]="$log"
  stage_start "$name" "$niceness" "$fn" "$@" >"$log" 2>&1
  echo "test.sh: == $name (beside the stages that follow, nice $niceness; output in $log)" || true
}

stage_wait() {
  local name="$1" waited cpu
  echo "test.sh: waiting for: $name (log: ${STAGE_LOG[$name]})" || true
  waited="${EPOCHREALTIME//[!0-9]/}"
  stage_cpu
  cpu="$STAGE_CPU_READING"
  STAGE_WAITING="$name"
  STAGE_WAIT_T0=$EPOCHSECONDS
  STAGE_WAIT_NEXT=$((EPOCHSECONDS + STAGE_WAIT_REPORT_SECONDS))
  stage_watch "${STAGE_PID[$name]}"
  STAGE_WAITING=""
  stage_busy "$cpu"
  STAGE_ROWS+=("waiting for: $name|$(((${EPOCHREALTIME//[!0-9]/} - waited + 500000) / 1000000))|$STAGE_BUSY_PERCENT|")
  echo "test.sh: == $name (ended)" || true
  cat "${STAGE_LOG[$name]}" || true
  STAGE_ROWS+=("$name|$(((STAGE_T1[$name] - STAGE_T0[$name] + 500000) / 1000000))||beside other stages")
  unset 'STAGE_LOG[$name]'
}

# stage_report_wait: once a report of the current wait is due, prints how
# long the script has waited and the last line of the stage's log.
stage_report_wait() {
  local last waited=$((EPOCHSECONDS - STAGE_WAIT_T0))
  if [ -z "$STAGE_WAITING" ] || [ "$EPOCHSECONDS" -lt "$STAGE_WAIT_NEXT" ]; then return 0; fi
  tail -n 1 "${STAGE_LOG[$STAGE_WAITING]}" >"$STAGE_SCRATCH" 2>/dev/null || true
  IFS= read -r last <"$STAGE_SCRATCH" || true
  last="${last//$'\r'/}"
  last="${last:0:200}"
  echo "test.sh: waiting for: $STAGE_WAITING, $((waited / 60)) min $((waited % 60)) s so far;" \
       "the last line of its log: ${last:-(none yet)}" || true
  STAGE_WAIT_NEXT=$((STAGE_WAIT_NEXT + STAGE_WAIT_REPORT_SECONDS))
}

# stage_outputs: sets STAGE_OUTPUT, by the name of each running stage,
# to the name, size and modification time of each file of its output (its
# log, its OUTPUT names with their wildcards expanded, its temporary
# folder), one a line: one `find` for every stage.
stage_outputs() {
  local pid name path top line names=() matches paths=()
  local -A stage_of=()
  STAGE_OUTPUT=()
  for pid in "${!STAGE_RUNNING[@]}"; do
    name="${STAGE_RUNNING[$pid]}"
    STAGE_OUTPUT["$name"]=""
    names=("${STAGE_TMP[$name]}")
    if [ -n "${STAGE_LOG[$name]:-}" ]; then names+=("${STAGE_LOG[$name]}"); fi
    while IFS= read -r path; do
      if [[ "$path" == *[*?[]* ]]; then
        compgen -G "$path" >"$STAGE_SCRATCH" || true
        mapfile -t matches <"$STAGE_SCRATCH"
        names+=("${matches[@]}")
      elif [ -n "$path" ]; then
        names+=("$path")
      fi
    done <<<"${STAGE_OUTPUTS[$name]}"
    for path in "${names[@]}"; do
      if [[ "$path" == -* ]]; then path="./$path"; fi
      if [ -z "${stage_of[$path]+set}" ]; then
        stage_of["$path"]="$name"
        paths+=("$path")
      fi
    done
  done
  find "${paths[@]}" -printf '%H\t%p %s %T@\n' >"$STAGE_SCRATCH" 2>/dev/null || true
  while IFS=$'\t' read -r top line; do
    if [ -n "${stage_of[$top]+set}" ]; then STAGE_OUTPUT["${stage_of[$top]}"]+="$line"$'\n'; fi
  done <"$STAGE_SCRATCH"
}

# stage_sample NOW: one look (at NOW, microseconds) at each running stage's
# processes and output. A stage without progress (see the top of this
# file) for STAGE_HANG_SECONDS of watched time has hung; a stage beside the
# others whose processes used STAGE_SPIN_SECONDS of CPU time since its
# output last changed spins. The time between two looks counts at most
# twice their usual interval: time the script could not watch (a machine
# asleep) is no evidence.
stage_sample() {
  local now="$1" number pid parent start state threads cpu wait key name file w output progress
  local -A procs=() used=() waited=() runnable=() stage_of_pid=() cpu_seen=() wait_seen=() parent_seen=() stage_seen=()
  local one_second=1000000000 interval
  stage_sample_interval
  interval="$STAGE_SAMPLE_INTERVAL"
  # A failed scan counts what it saw: processes it missed look ended, and
  # then started again, which is progress, never a hang.
  stage_scan "$STAGE_RUN_ID" "$STAGE_OWN_DIR/scan" || true
  stage_outputs
  while read -r number pid parent start state threads cpu wait; do
    if [ -z "$number" ]; then continue; fi
    name="${STAGE_ORDER[number - 1]:-}"
    if [ -z "$name" ] || [ -z "${STAGE_RUNNING[${STAGE_PID[$name]}]+set}" ]; then continue; fi
    if [ "$state" = R ]; then runnable["$name"]=1; fi
    if [ "$wait" = - ]; then
      wait=0
    elif [ "$threads" -gt 1 ]; then
      wait=0
      for file in /proc/"$pid"/task/*/schedstat; do
        if read -r _ w _ 2>/dev/null <"$file"; then wait=$((wait + w)); fi
      done
    fi
    key="$pid.$start"
    procs["$name"]+="$key "
    stage_of_pid["$pid"]="$name"
    cpu_seen["$key"]="$cpu"
    wait_seen["$key"]="$wait"
    parent_seen["$key"]="$parent"
    stage_seen["$key"]="$name"
    if [ -n "${STAGE_PROC_CPU[$key]+set}" ]; then
      used["$name"]=$((${used[$name]:-0} + cpu - STAGE_PROC_CPU[$key]))
      w=$((wait - STAGE_PROC_WAIT[$key]))
      # (a thread that ended took its wait with it)
      if [ "$w" -gt 0 ]; then waited["$name"]=$((${waited[$name]:-0} + w)); fi
    else
      used["$name"]=$((${used[$name]:-0} + cpu))
    fi
  done <"$STAGE_OWN_DIR/scan"
  # A process gone since the last look whose parent is still the stage's:
  # its CPU time, counted while it ran, comes back in its parent's once
  # reaped.
  for key in "${!STAGE_PROC_CPU[@]}"; do
    if [ -n "${cpu_seen[$key]+set}" ]; then continue; fi
    name="${STAGE_PROC_STAGE[$key]}"
    if [ "${stage_of_pid[${STAGE_PROC_PARENT[$key]}]:-}" = "$name" ]; then
      used["$name"]=$((${used[$name]:-0} - STAGE_PROC_CPU[$key]))
    fi
  done
  STAGE_PROC_CPU=()
  STAGE_PROC_WAIT=()
  STAGE_PROC_PARENT=()
  STAGE_PROC_STAGE=()
  for key in "${!cpu_seen[@]}"; do
    STAGE_PROC_CPU["$key"]="${cpu_seen[$key]}"
    STAGE_PROC_WAIT["$key"]="${wait_seen[$key]}"
    STAGE_PROC_PARENT["$key"]="${parent_seen[$key]}"
    STAGE_PROC_STAGE["$key"]="${stage_seen[$key]}"
  done

  for pid in "${!STAGE_RUNNING[@]}"; do
    name="${STAGE_RUNNING[$pid]}"
    progress=""
    if [ "${procs[$name]:-}" != "${STAGE_SEEN_PROCS[$name]}" ]; then progress=1; fi
    STAGE_SEEN_PROCS["$name"]="${procs[$name]:-}"
    output="${STAGE_OUTPUT[$name]}"
    if [ "$output" != "${STAGE_SEEN_OUTPUT[$name]}" ]; then
      progress=1
      STAGE_SILENT_CPU["$name"]=0
    else
      STAGE_SILENT_CPU["$name"]=$((STAGE_SILENT_CPU[$name] + ${used[$name]:-0}))
      if [ "${STAGE_SILENT_CPU[$name]}" -lt 0 ]; then STAGE_SILENT_CPU["$name"]=0; fi
    fi
    STAGE_SEEN_OUTPUT["$name"]="$output"
    STAGE_USED["$name"]=$((STAGE_USED[$name] + ${used[$name]:-0} * one_second / STAGE_CLOCK_TICKS + ${waited[$name]:-0}))
    if [ "${STAGE_USED[$name]}" -lt 0 ]; then STAGE_USED["$name"]=0; fi
    if [ "${STAGE_USED[$name]}" -ge "$one_second" ] || [ -n "${runnable[$name]:-}" ]; then progress=1; fi
    if [ -n "$progress" ]; then
      STAGE_IDLE["$name"]=0
      STAGE_USED["$name"]=0
    else
      w=$((now - STAGE_SEEN_AT[$name]))
      if [ "$w" -gt $((2 * interval)) ]; then w=$((2 * interval)); fi
      STAGE_IDLE["$name"]=$((STAGE_IDLE[$name] + w))
    fi
    STAGE_SEEN_AT["$name"]="$now"
    if [ "${STAGE_IDLE[$name]}" -ge $((STAGE_HANG_SECONDS * 1000000)) ]; then
      stage_hung "$name"
    fi
    if [ -n "${STAGE_LOG[$name]:-}" ] &&
         [ "${STAGE_SILENT_CPU[$name]}" -ge $((STAGE_SPIN_SECONDS * STAGE_CLOCK_TICKS)) ]; then
      stage_spinning "$name"
    fi
  done
}

# stage_sample_interval: sets STAGE_SAMPLE_INTERVAL to the microseconds
# between two looks at the stages, a twentieth of STAGE_HANG_SECONDS, 0.5
# to 30 s.
stage_sample_interval() {
  STAGE_SAMPLE_INTERVAL=$((STAGE_HANG_SECONDS * 1000000 / 20))
  if [ "$STAGE_SAMPLE_INTERVAL" -lt 500000 ]; then STAGE_SAMPLE_INTERVAL=500000; fi
  if [ "$STAGE_SAMPLE_INTERVAL" -gt 30000000 ]; then STAGE_SAMPLE_INTERVAL=30000000; fi
}

# stage_listing NAME: a line for each process of the stage NAME at the
# last look that still runs: its id, how long it has run, its command line.
stage_listing() {
  local key pids=""
  for key in ${STAGE_SEEN_PROCS[$1]:-}; do pids+="${pids:+,}${key%%.*}"; done
  if [ -z "$pids" ]; then return 0; fi
  ps -ww -o pid=,etimes=,args= -p "$pids" 2>/dev/null | awk '{
    pid = $1; t = $2
    sub(/^ *[0-9]+ +[0-9]+ /, "")
    printf "  %8d %4d min %2d s  %s\n", pid, t / 60, t % 60, substr($0, 1, 300) }' || true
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
    STAGE_T1["$name"]="${EPOCHREALTIME//[!0-9]/}"
    STAGE_STATUS["$name"]="$status"
    unset "STAGE_RUNNING[$pid]"
    if [ "$status" -ne 0 ]; then stage_failed "$name"; fi
  done
}

# stage_watch PID: waits until the stage of PID has ended, recording each
# stage that ends before it; the first that fails, hangs or spins stops the
# run. Looks for an ended stage every quarter of a second, at the stages'
# progress every stage_sample_interval.
stage_watch() {
  local until="$1" now
  while :; do
    stage_check_interrupt
    stage_reap
    if [ -z "${STAGE_RUNNING[$until]+set}" ]; then return 0; fi
    stage_report_wait
    now="${EPOCHREALTIME//[!0-9]/}"
    if [ "$now" -ge "$STAGE_NEXT_SAMPLE" ]; then
      stage_sample "$now"
      STAGE_NEXT_SAMPLE=$((now + STAGE_SAMPLE_INTERVAL))
    fi
    stage_pause 0.25
  done
}

# stage_sweep: ends every process of every stage (stage_end), each running
# stage counted as stopped. A stage's process that outlived SIGKILL is not
# waited for (init reaps it once the script has ended).
stage_sweep() {
  local name
  if [ -n "$STAGE_SCRATCH" ]; then
    stage_end "$STAGE_RUN_ID" "$STAGE_END_GRACE_SECONDS" "$STAGE_SCRATCH" "${!STAGE_RUNNING[@]}" || true
  fi
  for name in "${STAGE_RUNNING[@]}"; do
    if ! stage_stat "${STAGE_PID[$name]}" || [ "${STAGE_STAT[0]}" = Z ]; then
      wait "${STAGE_PID[$name]}" 2>/dev/null || true
    fi
    STAGE_T1["$name"]="${EPOCHREALTIME//[!0-9]/}"
    STAGE_STATUS["$name"]=stopped
  done
  STAGE_RUNNING=()
}

# stage_stop NAME WHY [PROCESSES]: the stage NAME failed (WHY, as the
# message shows it; PROCESSES, its processes then, as stage_listing gives
# them): ends the others, names it with the end of its log, exits 1.
# Signals from here on change nothing: the run is ending.
stage_stop() {
  local name="$1" why="$2" processes="${3:-}" log="${STAGE_LOG[$1]:-}"
  trap '' INT TERM HUP
  STAGE_FAILURE="$name"
  unset "STAGE_RUNNING[${STAGE_PID[$name]}]"
  stage_sweep
  {
    echo
    echo "test.sh: FAILED: stage \"$name\" ($why); every other stage ended"
    if [ -n "$processes" ]; then
      echo "test.sh: its processes then, all ended now (id, time since its start, command line):"
      echo "$processes"
    fi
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
  stage_stop "$1" "exit ${STAGE_STATUS[$1]}, $(((STAGE_T1[$1] - STAGE_T0[$1] + 500000) / 1000000)) s after it started"
}

stage_hung() {
  local files="its files"
  trap '' INT TERM HUP
  if [ -n "${STAGE_LOG[$1]:-}" ]; then files="its log and files"; fi
  STAGE_T1["$1"]="${EPOCHREALTIME//[!0-9]/}"
  STAGE_STATUS["$1"]=hung
  stage_stop "$1" "hung: no progress for $STAGE_HANG_SECONDS s (KEL_STAGE_HANG_SECONDS): its processes used less than\
 1 s of CPU time or of waiting for a CPU, started or ended none, and $files did not change" "$(stage_listing "$1")"
}

stage_spinning() {
  trap '' INT TERM HUP
  STAGE_T1["$1"]="${EPOCHREALTIME//[!0-9]/}"
  STAGE_STATUS["$1"]=spinning
  stage_stop "$1" "spinning: $STAGE_SPIN_SECONDS s of CPU time without a line of output\
 (3 times KEL_STAGE_HANG_SECONDS)" "$(stage_listing "$1")"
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
    seconds=$(((${STAGE_T1[$name]:-${EPOCHREALTIME//[!0-9]/}} - STAGE_T0[$name] + 500000) / 1000000))
    # A stage never seen to end was ended by the clean-up.
    case "${STAGE_STATUS[$name]:-stopped}" in
      0) note="passed" ;;
      stopped | hung | spinning) note="${STAGE_STATUS[$name]:-stopped}" ;;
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
  seconds=$(((${EPOCHREALTIME//[!0-9]/} - STAGE_SCRIPT_T0 + 500000) / 1000000))
  stage_busy "$STAGE_SCRIPT_CPU0"
  printf '  %-56s %8s %6s  %s\n' "total" "$seconds" "$STAGE_BUSY_PERCENT" \
         "($((seconds / 60)) min $((seconds % 60)) s, exit $status)"
}

# stage_finish (the EXIT trap): ends whatever still runs (the script failed
# outside a stage, or was interrupted) and whatever an ended stage left
# behind, the watchdog and the run's temporary folder, then prints the
# table, also to STAGE_TABLE_FILE. Signals are ignored from here on.
stage_finish() {
  local status=$? table
  # bash runs this trap also in an asynchronous child of the script that
  # ends before it runs its command (a stage being started): the clean-up
  # is the script's own.
  if [ "$BASHPID" != "$$" ]; then return "$status"; fi
  set +e
  IFS=$' \t\n'
  trap '' INT TERM HUP PIPE
  exec 1>&"$STAGE_OUT" 2>&"$STAGE_ERR"
  if [ -n "$STAGE_INTERRUPT" ] && [ -z "$STAGE_FAILURE" ]; then
    echo "test.sh: interrupted by SIG${STAGE_INTERRUPT% *}; ending every stage" >&2 || true
    status="${STAGE_INTERRUPT#* }"
  fi
  stage_sweep
  if [ -n "$STAGE_WATCHDOG" ]; then
    # KILL: a TERM that comes before the watchdog runs its own program is
    # taken by the script's traps it still has, and it would then wait
    # for the script to end while the script waits for it.
    kill -s KILL "$STAGE_WATCHDOG" 2>/dev/null
    wait "$STAGE_WATCHDOG" 2>/dev/null
  fi
  if [ -n "$STAGE_RUN_DIR" ]; then rm -rf "$STAGE_RUN_DIR"; fi
  table="$(stage_table "$status")"
  if [ -n "${STAGE_TABLE_FILE:-}" ]; then echo "$table" >"$STAGE_TABLE_FILE"; fi
  printf '\n%s\n' "$table"
  if [ -n "$STAGE_FAILURE" ]; then echo "test.sh: FAILED: stage \"$STAGE_FAILURE\"" >&2; fi
  if [ -n "${STAGE_TABLE_FILE:-}" ]; then echo "test.sh: this table is also in $STAGE_TABLE_FILE"; fi
  exit "$status"
}

# The first INT, TERM or HUP ends the run (exit 128 + the signal's number);
# any that follows changes nothing, also once the clean-up ignores them.
# (Signals that came close together may have their traps run in another
# order than they came: those that came before bash ran again in the order
# of their numbers, HUP, INT, TERM; of those that came while it waited for
# a command, bash 5.2 may run only some: after TERM then INT, only INT's;
# after INT then TERM, once on a busy machine, only TERM's. The exit status
# is then that of one of them.)
# The trap only notes the first and leaves the signals' actions as they
# are (bash 5.2 aborts, "trap_handler: bad signal", when a trap changes
# the action of a signal that came while it waited for a command), and
# the script ends
# where it next looks (stage_check_interrupt: before it starts a stage, and
# every quarter of a second while it waits for one), bash being in a state
# fit to run the clean-up there: a trap that exits in the middle of a
# `read -t` leaves its timer to go off later, in the clean-up. Whatever
# ends the script once a signal is noted, but a stage that failed, the
# signal gives its exit status (stage_finish): bash writes a line end to
# standard output when a command of its own dies of SIGINT, and with that
# output closed (`| tee` ended by the same signal) the next builtin
# fails, which set -e turns into an exit.
STAGE_INTERRUPT=""
stage_interrupted() {
  if [ -z "$STAGE_INTERRUPT" ]; then STAGE_INTERRUPT="$1 $2"; fi
}
stage_check_interrupt() {
  if [ -n "$STAGE_INTERRUPT" ]; then exit "${STAGE_INTERRUPT#* }"; fi
}

stage_cpu
STAGE_SCRIPT_CPU0="$STAGE_CPU_READING"
# A table left by an earlier run never stands for this one.
if [ -n "${STAGE_TABLE_FILE:-}" ]; then rm -f "$STAGE_TABLE_FILE"; fi
exec {STAGE_WAKE}<> <(:)
# The script's own output, where the clean-up writes also when the script
# ends inside a redirection (a background stage's start writes to its log).
exec {STAGE_OUT}>&1 {STAGE_ERR}>&2
# A write to a closed pipe (the reader of `| tee` ended by the same
# signal) fails instead of ending the script: SIGPIPE is caught, not
# ignored, so the stages start with its default action.
trap : PIPE
trap stage_finish EXIT
trap 'stage_interrupted INT 130' INT
trap 'stage_interrupted TERM 143' TERM
trap 'stage_interrupted HUP 129' HUP
# The run's folder stands in for /tmp and has its mode: a stage's process
# that runs as another user (apt's downloads, a test that drops root) makes
# its files there too. mktemp runs with the signals ignored: killed between
# making the folder and writing its name, it would leave a folder nobody
# knows of (a signal then is taken by the traps once it has ended).
STAGE_RUN_DIR="$(trap '' INT TERM HUP; mktemp -d "${TMPDIR:-/tmp}/kel-test-run.XXXXXX")"
chmod 1777 "$STAGE_RUN_DIR"
STAGE_OWN_DIR="$STAGE_RUN_DIR/runner"
STAGE_SCRATCH="$STAGE_OWN_DIR/scratch"
mkdir -m 700 "$STAGE_OWN_DIR"
stage_stat $$
setsid bash "${BASH_SOURCE[0]}" --watchdog "$$" "${STAGE_STAT[1]}" "$STAGE_RUN_ID" "$STAGE_RUN_DIR" \
  </dev/null {STAGE_WAKE}<&- {STAGE_OUT}>&- {STAGE_ERR}>&- &
STAGE_WATCHDOG=$!
