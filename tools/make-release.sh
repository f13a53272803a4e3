#!/usr/bin/env bash
# Usage: tools/make-release.sh [-j N] [--check-reproducible]
#   -j, --jobs N            parallel build jobs (the number of processors)
#   --check-reproducible    build the package in two fresh clones and
#                           compare them byte for byte
#
# Makes the release package for the application's installer,
# build/release/morv-VERSION-win32.zip (with its .sha256), from the commit
# checked out: a clean 32-bit Windows build of what the package holds
# (workflow preset "release": configure, build, CPack), every entry dated
# by the commit's time (SOURCE_DATE_EPOCH, set here). The same commit gives
# the same bytes, wherever and whenever it is built (package/README.md says
# how). Installs the packages it needs first when they are missing
# (tools/ensure-packages.sh). Refuses a checkout that differs from its
# commit.
#
# --check-reproducible builds the package twice, in two fresh clones of the
# commit in folders of different names and depths, one after the other,
# and compares the two zips and every file in them byte for byte.
#
# Exit code: 0 when the package was made (and, checking, both builds
# agree), 1 on a failure, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."
script_root=$PWD
. tools/script_args.sh
version=$(script_version | cut -d' ' -f2)
jobs=$(nproc 2>/dev/null || echo 2)
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) script_help; exit 0 ;;
    --version) script_version; exit 0 ;;
    -j | --jobs) script_value "$1" $# "${2-}" '[1-9][0-9]*' "a number of jobs"; jobs=$2; shift 2 ;;
    --check-reproducible) check=1; shift ;;
    -*) script_usage_error "unknown option \"$1\"" ;;
    *) script_usage_error "unexpected argument \"$1\"" ;;
  esac
done
fail() { echo "make-release.sh: error: $*" >&2; exit 1; }

tools/ensure-packages.sh build windows
command -v git >/dev/null || fail "git is needed: a release is made from a commit"
git rev-parse --verify -q HEAD >/dev/null || fail "$PWD is not a git checkout with a commit"
# Every file of the checkout goes into the build (some folders take every
# source they hold), so the package is the commit's only when nothing differs.
if [ -n "$(git status --porcelain)" ]; then
  git status --short >&2
  fail "the checkout differs from its commit (above); commit or remove the changes first"
fi
commit=$(git rev-parse HEAD)
name=morv-$version-win32

if [ "$check" = 1 ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/morv-release-check.XXXXXX")
  first=$work/first
  second="$work/another place/morv-second-clone"
  for clone in "$first" "$second"; do
    echo "== building the package in $clone"
    mkdir -p "$(dirname "$clone")"
    git clone -q --no-checkout "$PWD" "$clone"
    git -C "$clone" checkout -q --detach "$commit"
    "$clone/tools/make-release.sh" -j "$jobs" >"$clone.log" 2>&1 ||
      { tail -n 30 "$clone.log" >&2; fail "the build in $clone failed (log: $clone.log)"; }
  done
  for clone in "$first" "$second"; do
    mkdir "$clone.unpacked"
    (cd "$clone.unpacked" && unzip -q "$clone/build/release/$name.zip")
  done
  if cmp "$first/build/release/$name.zip" "$second/build/release/$name.zip" &&
     diff -r "$first.unpacked" "$second.unpacked"; then
    count=$(find "$first.unpacked" -type f | wc -l)
    echo "make-release.sh: the package of $commit is byte-identical in both clones ($count files):"
    cat "$first/build/release/$name.zip.sha256"
    rm -rf "$work"
    exit 0
  fi
  fail "the two builds differ (kept in $work)"
fi

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
rm -rf build/release
CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset release
[ -f "build/release/$name.zip" ] || fail "CPack made no build/release/$name.zip"
echo "== the release package of $commit"
echo "build/release/$name.zip"
cat "build/release/$name.zip.sha256"
