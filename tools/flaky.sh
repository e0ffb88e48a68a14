#!/usr/bin/env bash
# Runs the chosen tests of both builds again and again under load and says
# which failed and how often.
#   tools/flaky.sh N REGEX
# Each of N rounds runs, in the normal build and in the sanitizer build, the
# tests whose names match REGEX twice: with twice as many tests at once as the
# machine has cores, and pinned to two cores with four at once (cores 0 and 1,
# or those TW_FLAKY_CPUS names, so that a second tree can run beside the first).
# Each pass says how long it took. The logs of failed runs are kept in
# build/flaky/. Exits 1 when any test failed.
set -uo pipefail
rounds=$1
regex=$2
cores=$(nproc)
pinned=${TW_FLAKY_CPUS:-0,1}
logs=build/flaky
rm -rf "$logs"
mkdir -p "$logs"
declare -A failed=()
total=0

# run NAME BUILD TIMEOUT [COMMAND PREFIX...]: one pass; records each failed test.
run() {
  local name=$1 build=$2 timeout=$3 jobs=$4
  shift 4
  local log="$logs/$name-$round.log"
  local started=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$@" ctest --test-dir "build/$build" -j "$jobs" -R "$regex" --timeout "$timeout" \
    --output-on-failure >"$log" 2>&1
  local rc=$?
  local took=$((SECONDS - started))
  local tests
  tests=$(sed -n '/The following tests FAILED:/,$p' "$log" |
          sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(([^)]*)\).*/\1 (\2)/p')
  if grep -q 'No tests were found' "$log"; then
    echo "no test of build/$build matches '$regex'" >&2
    exit 2
  fi
  if [ -z "$tests" ] && [ $rc -ne 0 ]; then tests="ctest-itself (exit $rc)"; fi
  if [ -z "$tests" ]; then
    rm -f "$log"
    echo "round $round/$rounds $name: passed (${took} s)"
    return
  fi
  echo "round $round/$rounds $name: FAILED (${took} s): $(echo "$tests" | paste -sd' ')"
  while IFS= read -r t; do
    local key="$name  ${t% (*}"
    failed[$key]=$(( ${failed[$key]:-0} + 1 ))
    total=$((total + 1))
  done <<<"$tests"
}

for ((round = 1; round <= rounds; ++round)); do
  run release-wide release 600 $((2 * cores))
  run release-2cores release 600 4 taskset -c "$pinned"
  run asan-wide asan 900 $((2 * cores))
  run asan-2cores asan 900 4 taskset -c "$pinned"
done

echo
if [ $total -eq 0 ]; then
  echo "No failure in $rounds rounds of each build and mode ('$regex')."
  exit 0
fi
echo "Failures in $rounds rounds (build-mode, test, how often):"
for key in "${!failed[@]}"; do
  echo "  $key: ${failed[$key]}/$rounds"
done | sort
echo "Logs of the failed runs: $logs/"
exit 1
