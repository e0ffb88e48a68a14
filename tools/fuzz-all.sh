#!/usr/bin/env bash
# Fuzzes every libFuzzer target of a sanitizer build for the same time, a few at once.
#
#   tools/fuzz-all.sh <build dir> <seconds> [parallel]
#
# Each target starts from its seeds (fuzz/<lib>/corpus/<target>/) and keeps what it finds in
# <build dir>/fuzz/scratch/<target>; an input that fails is kept as
# <build dir>/fuzz/artifacts/<target>-crash-... . Exits 1 when any target failed, naming it.
set -uo pipefail
build=${1:?usage: fuzz-all.sh <build dir> <seconds> [parallel]}
seconds=${2:?usage: fuzz-all.sh <build dir> <seconds> [parallel]}
parallel=${3:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
case "$seconds" in ''|*[!0-9]*) echo "fuzz-all: seconds must be a whole number" >&2; exit 2 ;; esac
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-all: no fuzz targets in $build/fuzz" >&2
  exit 2
fi
mkdir -p "$build/fuzz/artifacts" "$build/fuzz/logs"

run_one() {
  local exe=$1 name lib target seeds scratch
  name=$(basename "$exe")
  lib=${name#fuzz_}; lib=${lib%%_*}
  target=${name#fuzz_"$lib"_}
  seeds=$top/fuzz/$lib/corpus/$target
  scratch=$build/fuzz/scratch/$name
  mkdir -p "$scratch"
  [ -d "$seeds" ] || seeds=
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 "$exe" -max_total_time="$seconds" -print_final_stats=0 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/fuzz/artifacts/$name-" \
      "$scratch" $seeds >"$build/fuzz/logs/$name.log" 2>&1; then
    echo "ok      $name"
  else
    echo "FAILED  $name (log: $build/fuzz/logs/$name.log)"
    return 1
  fi
}
export -f run_one
export build seconds top

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} | tee "$build/fuzz/logs/summary.txt"
if grep -q '^FAILED' "$build/fuzz/logs/summary.txt"; then
  exit 1
fi
