# Sourced by the test scripts.
#
# run_at_most JOBS FUNCTION ITEM...
# Runs FUNCTION ITEM for every item in the background, at most JOBS at a
# time, started in the order given, and waits for all of them. The items
# whose call failed are left in the array RUN_FAILED, in the order given;
# returns 1 when there is any.
run_at_most() {
  local jobs="$1" fn="$2" running=0 i status_dir
  shift 2
  local items=("$@")
  status_dir="$(mktemp -d)"
  for i in "${!items[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    {
      local status=0
      "$fn" "${items[$i]}" || status=$?
      echo "$status" >"$status_dir/$i"
    } &
    running=$((running + 1))
  done
  wait
  RUN_FAILED=()
  for i in "${!items[@]}"; do
    [ "$(cat "$status_dir/$i" 2>/dev/null)" = 0 ] || RUN_FAILED+=("${items[$i]}")
  done
  rm -rf "$status_dir"
  [ ${#RUN_FAILED[@]} -eq 0 ]
}
