#!/usr/bin/env bash
# Usage: tools/check-format.sh
#
# Fails, naming the files, when a tracked C++ file differs from .clang-format.
# Fix with: git ls-files '*.cc' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
script_root=$PWD
. tools/script_args.sh
script_positional 0 0 "$@"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
bad=$(git ls-files '*.cc' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "check-format: these files differ from .clang-format:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "check-format: every C++ file matches .clang-format"
