#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for a fixed time on a copy of its seed corpus.
# Usage: tools/fuzz.sh [seconds-per-target]   (default 60)
# Prints the executions per target; exits non-zero on any finding (crash, sanitizer report,
# leak, time-out, out-of-memory, failed property check). Findings are kept in
# build-fuzz/findings/<target>/, the run logs in build-fuzz/logs/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [seconds-per-target]" >&2; exit 2 ;;
esac
dir="$top/build-fuzz"
targets=(parse cache clean normalized)
started=$(date +%s)

"$top/tools/deps.sh" clang libclang-rt-14-dev

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DABHOLSCOUT_FUZZ=ON -DABHOLSCOUT_SANITIZE=ON -DABHOLSCOUT_BUILD_TESTS=OFF \
    -DABHOLSCOUT_WERROR=ON
fi
cmake --build "$dir" --target fuzzers --parallel

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [ -f "$top/fuzz/lsan.supp" ]; then
  export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp"
fi

mkdir -p "$dir/logs"
declare -A executions outcome
failed=0
for target in "${targets[@]}"; do
  # The committed seeds stay untouched: libFuzzer adds what it finds to this copy.
  run="$dir/corpus-run/$target"
  findings="$dir/findings/$target"
  log="$dir/logs/$target.log"
  rm -rf "$run" "$findings"
  mkdir -p "$run" "$findings"
  cp "$top/fuzz/corpus/$target"/* "$run"/
  if [ "$target" = parse ]; then
    for fixture in "$top"/tests/fixtures/*.json; do
      [ -f "$fixture" ] && cp "$fixture" "$run/fixture-$(basename "$fixture")"
    done
  fi
  echo "fuzz_$target: ${seconds} s on $(ls "$run" | wc -l) seeds"
  rc=0
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$top/fuzz/json.dict" -artifact_prefix="$findings/" \
    "$run" >"$log" 2>&1 || rc=$?
  executions[$target]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    outcome[$target]="FINDING (exit $rc)"
    failed=1
    echo "fuzz_$target: finding, exit $rc; log $log" >&2
    grep -E -m 5 'property failed|ERROR: |SUMMARY: ' "$log" >&2 || true
    for artifact in "$findings"/*; do
      [ -e "$artifact" ] && echo "  input: $artifact (reproduce: $dir/fuzz/fuzz_$target $artifact)" >&2
    done
  else
    outcome[$target]=ok
  fi
done

echo
printf '%-18s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
  printf '%-18s %14s  %s\n' "fuzz_$target" "${executions[$target]:-?}" "${outcome[$target]}"
done
echo "wall time: $(( $(date +%s) - started )) s"
exit "$failed"
