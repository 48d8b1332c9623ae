#!/usr/bin/env bash
# Builds the Debian package: a Release build of the app alone (no tests, no benchmarks) in
# build-package/, then CPack's DEB generator. The last line printed is the path of the .deb.
# Usage: tools/package.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-package}

"$top/tools/deps.sh" --packaging
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DABHOLSCOUT_BUILD_TESTS=OFF -DABHOLSCOUT_BUILD_BENCH=OFF
fi
cmake --build "$dir" --parallel
rm -f "$dir"/abholscout_*.deb
(cd "$dir" && cpack -G DEB)
debs=("$dir"/abholscout_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: no .deb was made" >&2; exit 1; }
echo "${debs[0]}"
