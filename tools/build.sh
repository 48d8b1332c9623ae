#!/usr/bin/env bash
# Configures (once) and builds out of tree. Usage: tools/build.sh <build-dir> [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DABHOLSCOUT_WERROR=ON "$@"
fi
cmake --build "$dir" --parallel
