#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each of them.
#
# Usage: tools/fuzz.sh [seconds-per-target]              short run (default 60 s), as in CI
#        tools/fuzz.sh --long seconds-per-target jobs    long run, corpus kept and minimized
#
# Each target starts from its hand-written seeds (fuzz/seeds/<target>/: small, named, among them
# the inputs of every bug found) and its minimized corpus (fuzz/corpus/<target>/: what earlier
# long runs found, reduced to the inputs that add coverage). Short run: on a copy of both, which
# stay untouched. Long run: with `jobs` parallel workers (-fork) on a corpus kept in
# build-fuzz/corpus-long/<target>/ across runs; at the end that corpus is minimized with
# -merge=1 into fuzz/corpus/<target>/, ready to be committed.
# Either prints executions, coverage (libFuzzer's cov and ft) and corpus size per target, and
# exits non-zero on any finding (crash, sanitizer report, leak, time-out, out-of-memory, failed
# property check). Findings are kept in build-fuzz/findings/<target>/, logs in build-fuzz/logs/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: $0 [seconds-per-target] | $0 --long seconds-per-target jobs" >&2
  exit 2
}
number() { case ${1:-} in '' | *[!0-9]*) usage ;; esac; }

long=0 jobs=1
if [ "${1:-}" = --long ]; then
  long=1 seconds=${2:-} jobs=${3:-}
  number "$seconds"
  number "$jobs"
  [ "$jobs" -ge 1 ] || usage
else
  seconds=${1:-60}
  number "$seconds"
fi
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

# The inputs stay small: the realistic answer's structure fits in a few kB (the committed seed
# realistic-small.json), and longer inputs only slow every execution down.
options=(-timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
         -dict="$top/fuzz/json.dict")

files() { find "$1" -type f | wc -l; }
bytes() { du -sb "$1" | cut -f 1; }

mkdir -p "$dir/logs"
declare -A executions coverage corpus outcome
failed=0
for target in "${targets[@]}"; do
  seeds="$top/fuzz/seeds/$target"
  committed="$top/fuzz/corpus/$target"
  mkdir -p "$committed"
  findings="$dir/findings/$target"
  log="$dir/logs/$target.log"
  rm -rf "$findings"
  mkdir -p "$findings"
  binary="$dir/fuzz/fuzz_$target"
  rc=0
  if [ "$long" -eq 1 ]; then
    run="$dir/corpus-long/$target"
    mkdir -p "$run"
    cp -n "$seeds"/* "$run"/
    find "$committed" -type f -exec cp -n {} "$run"/ \;
    echo "fuzz_$target: ${seconds} s, $jobs jobs, on $(files "$run") inputs (kept in $run)"
    "$binary" "${options[@]}" -fork="$jobs" -ignore_crashes=0 -max_total_time="$seconds" \
      -artifact_prefix="$findings/" "$run" >"$log" 2>&1 || rc=$?
  else
    # The committed inputs stay untouched: libFuzzer adds what it finds to this copy.
    run="$dir/corpus-run/$target"
    rm -rf "$run"
    mkdir -p "$run"
    cp "$seeds"/* "$run"/
    find "$committed" -type f -exec cp {} "$run"/ \;
    echo "fuzz_$target: ${seconds} s on $(files "$run") inputs"
    "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
      "$run" >"$log" 2>&1 || rc=$?
  fi
  # Executions: the final stats of a single run, or the last status line of a fork run.
  executions[$target]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "${executions[$target]}" ]; then
    executions[$target]=$(sed -n 's/^#\([0-9]*\):\{0,1\}[[:space:]].*/\1/p' "$log" | tail -n 1)
  fi
  coverage[$target]=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    outcome[$target]="FINDING (exit $rc)"
    failed=1
    echo "fuzz_$target: finding, exit $rc; log $log" >&2
    grep -E -m 5 'property failed|ERROR: |SUMMARY: ' "$log" >&2 || true
    for artifact in "$findings"/*; do
      [ -e "$artifact" ] && echo "  input: $artifact (reproduce: $binary $artifact)" >&2
    done
  else
    outcome[$target]=ok
  fi
  if [ "$long" -eq 1 ] && [ "${outcome[$target]}" = ok ]; then
    # The smallest set of inputs with the same coverage replaces the committed corpus.
    merged="$dir/corpus-merged/$target"
    rm -rf "$merged"
    mkdir -p "$merged"
    "$binary" "${options[@]}" -merge=1 "$merged" "$run" >"$dir/logs/$target-merge.log" 2>&1
    rm -rf "$committed"
    cp -r "$merged" "$committed"
  fi
  corpus[$target]="$(files "$committed") files, $(bytes "$committed") B"
done

echo
printf '%-16s %12s  %-20s %-22s %s\n' target executions coverage "committed corpus" result
for target in "${targets[@]}"; do
  printf '%-16s %12s  %-20s %-22s %s\n' "fuzz_$target" "${executions[$target]:-?}" \
    "${coverage[$target]:-?}" "${corpus[$target]}" "${outcome[$target]}"
done
echo "wall time: $(( $(date +%s) - started )) s"
exit "$failed"
