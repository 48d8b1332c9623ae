#!/usr/bin/env bash
# Renders the window offscreen with a filled tracker (available, unavailable, stale and unknown
# cells, one notice, a live clock) and saves it as a PNG. Sends nothing over the network.
# Usage: tools/screenshot.sh [build-dir] [output.png] [--before-launch | --notifications]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
out=${2:-$top/docs/screenshot.png}
shift $(( $# < 2 ? $# : 2 ))
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --target abholscout-screenshot
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$dir/src/app/abholscout-screenshot" "$@" "$out"
