#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted by the committed .clang-format.
# Usage: tools/check-format.sh [--fix]   (--fix formats the files in place instead)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" clang-format
cd "$top"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.mm')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
