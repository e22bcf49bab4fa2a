# Sourced by the test scripts.
#
# run_at_most JOBS FUNCTION ITEM...
# Runs FUNCTION ITEM for every item in the background, at most JOBS at a
# time, started in the order given, and waits for all of them (for them
# only: other background jobs of the calling shell, such as the builds that
# scripts/test.sh runs beside its stages, are left running). The items whose
# call failed are left in the array RUN_FAILED, in the order given; returns 1
# when there is any.
run_at_most() {
  local jobs="$1" fn="$2" i p status_dir
  shift 2
  local items=("$@") started=() running=() still=()
  status_dir="$(mktemp -d)"
  for i in "${!items[@]}"; do
    while [ "${#running[@]}" -ge "$jobs" ]; do
      wait -n "${running[@]}" || true
      # A call is over once it wrote its status, or once its process is gone.
      still=()
      for p in "${running[@]}"; do
        if [ ! -e "$status_dir/done.$p" ] && kill -0 "$p" 2>/dev/null; then still+=("$p"); fi
      done
      running=("${still[@]}")
    done
    {
      local status=0
      "$fn" "${items[$i]}" || status=$?
      echo "$status" >"$status_dir/$i"
      touch "$status_dir/done.$BASHPID"
    } &
    started+=($!)
    running+=($!)
  done
  [ "${#started[@]}" -eq 0 ] || wait "${started[@]}" || true
  RUN_FAILED=()
  for i in "${!items[@]}"; do
    [ "$(cat "$status_dir/$i" 2>/dev/null)" = 0 ] || RUN_FAILED+=("${items[$i]}")
  done
  rm -rf "$status_dir"
  [ ${#RUN_FAILED[@]} -eq 0 ]
}
