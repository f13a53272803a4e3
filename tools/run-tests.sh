#!/usr/bin/env bash
# Usage: tools/run-tests.sh
#
# Checks the formatting, builds both ways and runs every test: the native
# build (g++, GoogleTest), the same native suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails its
# test), then the 32-bit Windows build with its tests under Wine, then the
# fuzz targets for a bounded time when clang is present. Installs the
# packages it needs first when they are missing (tools/ensure-packages.sh).
# Stops at the first failure.
#
# Exit code: 0 when everything passed, the failing step's code otherwise (1
# for a test failure), 2 for a usage error.
#
# Environment (read by the tests):
#   MORV_REQUIRE_COMPAT=1   the compatibility tests fail, rather than skip,
#                           without Perl's XBase or the sample tables (CI)
#   MORV_WINE_ALL=1         the tests that sample their cases under Wine
#                           run every case
#   MORV_RELIABILITY_ALL=1  the kill and fault tests run every point they
#                           would only sample
#   MORV_FIXTURES_DIR       the sample tables, for the fuzz seeds
set -euo pipefail
cd "$(dirname "$0")/.."
script_root=$PWD
. tools/script_args.sh
script_positional 0 0 "$@"
jobs=$(nproc 2>/dev/null || echo 2)

tools/ensure-packages.sh build windows compat format fuzz

echo "== format"
tools/check-format.sh

echo "== native build and tests"
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset native-asan
cmake --build --preset native-asan -j "$jobs"
ctest --preset native-asan -j "$jobs"

echo "== windows build and tests (Wine)"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
status=0
ctest --preset windows -j "$jobs" || status=$?
# Stop only our own prefix's server; other prefixes belong to others.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"

# As root, Wine lets a program overwrite read-only files, which Windows
# refuses. So the Windows tests whose outcome depends on that (read-only
# tables, indexes and dumps, and the Env contract, which checks what the
# platform itself allows) run once more as an unprivileged user, with a
# prefix of that user's own, where read-only files behave as on Windows.
# They carry the ctest label "unprivileged" (UNPRIVILEGED in morv_add_test).
# Every other test does the same as root and as any other user, and has
# already run.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  echo "== windows tests of read-only files again as an unprivileged user"
  user_dir="$PWD/build/windows/unprivileged"
  mkdir -p "$user_dir/home" build/windows/testtmp build/windows/Testing
  chown -R 65534:65534 "$user_dir" build/windows/testtmp build/windows/Testing
  status=0
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$user_dir/home" WINEPREFIX="$user_dir/prefix" \
    ctest --preset windows -j "$jobs" -L unprivileged || status=$?
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$user_dir/home" WINEPREFIX="$user_dir/prefix" wineserver -k 2>/dev/null || true
  chown -R 0:0 build/windows/testtmp build/windows/Testing
  rm -rf "$user_dir"
  [ "$status" -eq 0 ] || exit "$status"
fi

if [ -x tools/run-fuzz.sh ] && command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets (bounded)"
  tools/run-fuzz.sh
fi
echo "== all tests passed"
