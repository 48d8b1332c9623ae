#!/usr/bin/env bash
# Builds the whole tree and the test suite with g++, AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then runs the tests. Any sanitizer report fails the
# test that produced it.
# Usage: tools/test-sanitized.sh [ctest options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build-asan"
started=$(date +%s)

"$top/tools/deps.sh"
if [ ! -f "$dir/build.ninja" ]; then
  CC=gcc CXX=g++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DABHOLSCOUT_SANITIZE=ON -DABHOLSCOUT_BUILD_TESTS=ON -DABHOLSCOUT_BUILD_BENCH=OFF \
    -DABHOLSCOUT_WERROR=ON
fi
cmake --build "$dir" --parallel

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
if [ -f "$top/tools/lsan.supp" ]; then
  export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
fi

rc=0
(cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" "$@") || rc=$?
echo "wall time: $(( $(date +%s) - started )) s"
exit "$rc"
