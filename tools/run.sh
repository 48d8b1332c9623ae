#!/usr/bin/env bash
# Builds and starts the app. Arguments are passed on to it (e.g. --self-test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh" "$top/build"
exec "$top/build/src/app/abholscout" "$@"
