#!/usr/bin/env bash
# Builds both ways and runs every test: the native build (g++, GoogleTest),
# then the 32-bit Windows build with its tests under Wine, then the fuzz
# targets for a bounded time when clang is present. Exits non-zero on the
# first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

echo "== native build and tests"
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== windows build and tests (Wine)"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
status=0
ctest --preset windows -j "$jobs" || status=$?
# Stop only our own prefix's server; other prefixes belong to others.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"

if [ -x tools/run-fuzz.sh ] && command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets (bounded)"
  tools/run-fuzz.sh
fi
echo "== all tests passed"
