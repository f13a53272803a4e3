#!/usr/bin/env bash
# The main job: builds what it needs, writes a sample installation, runs
# UpdateDatabaseStructures on it and prints what happened.
#
#   tools/run-main.sh [--app-version V] [--claims N] [--archives K] [--seed S]
#                     [--scratch DIR] [--no-wine]
#
# It installs the packages it needs first when they are missing
# (tools/ensure-packages.sh; Wine's only without --no-wine).
#
# First the plan (`morvhost plan`): the version as TAVIK32.EXE gives it,
# every update from the first one it needs with what it would do, and the
# disk space; it must change no file. Every call then reads the version
# from TAVIK32.EXE too, without a parameter text.
#
# Natively: the call runs in-process (morvrun), printing every update with
# the tables it fills (claim directory, records); then the host runner
# (morvhost, loading libmorv.so) makes the call a second time, which must
# change nothing. Under Wine (unless --no-wine): a fresh copy
# of the same installation, registry settings through `wine reg add`, and
# the real morv.dll called by morvhost.exe. Each run ends with the summary:
# records per table before and after, which tables were replaced, the index
# check of every table (in-process, and `xbtool check` table by table), and
# the time taken.
#
# The default version 1.65.0.100, the oldest of the version table, runs the
# whole catalogue: all 88 updates with their translations.
#
# Exit code: 0 when every run succeeded and every index is consistent, 1
# otherwise, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: tools/run-main.sh [--app-version V] [--claims N] [--archives K] [--seed S]"
  echo "                         [--scratch DIR] [--no-wine]"
  echo "  --app-version V  application version of the installation (1.65.0.100)"
  echo "  --claims N       claims in the data directory (3000)"
  echo "  --archives K     claim archives (3)"
  echo "  --seed S         seed of the records (1)"
  echo "  --scratch DIR    where the installation is written (build/main-job)"
  echo "  --no-wine        skip the run under Wine"
  echo "  -h, --help       print this help and exit"
}
fail_usage() {
  echo "run-main.sh: error: $1" >&2
  usage >&2
  exit 2
}
# value OPTION ARGS_LEFT VALUE PATTERN WHAT: checks the option's value.
value() {
  [ "$2" -ge 2 ] && [ -n "$3" ] || fail_usage "$1 needs a value"
  [[ "$3" =~ $4 ]] || fail_usage "$1: \"$3\" is not $5"
}

version=1.65.0.100 claims=3000 archives=3 seed=1 scratch=build/main-job wine_wanted=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --version) echo "run-main.sh $(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"; exit 0 ;;
    --app-version) value "$1" $# "${2-}" '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' "a version (1.65.0.100)"; version=$2; shift 2 ;;
    --claims) value "$1" $# "${2-}" '^[0-9]+$' "a number"; claims=$2; shift 2 ;;
    --archives) value "$1" $# "${2-}" '^[0-9]+$' "a number"; archives=$2; shift 2 ;;
    --seed) value "$1" $# "${2-}" '^[0-9]+$' "a number"; seed=$2; shift 2 ;;
    --scratch) value "$1" $# "${2-}" '.' "a folder"; scratch=$2; shift 2 ;;
    --no-wine) wine_wanted=0; shift ;;
    -*) fail_usage "unknown option \"$1\"" ;;
    *) fail_usage "unexpected argument \"$1\"" ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -gt 8 ] && jobs=8

if [ "$wine_wanted" = 1 ]; then
  tools/ensure-packages.sh build windows
else
  tools/ensure-packages.sh build
fi

echo "== building (native)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target mkinstall morvrun morvhost morv xbtool >/dev/null
native=build/native/tools

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
now() { date +%s.%N; }
# xbtool check of every table below a data directory (tables without an
# index, like utilmast, are named as such).
xbtool_check() {
  local data=$1 ok=0 failed=0 line=""
  while IFS= read -r dbf; do
    local rel=${dbf#"$data"/} mdx=${dbf%.dbf}.mdx
    if [ ! -f "$mdx" ]; then
      line="$line ${rel%.dbf}:no-index"
    elif out=$("$native/xbtool/xbtool" check "$(winpath "$dbf")" 2>&1); then
      ok=$((ok + 1)); line="$line ${rel%.dbf}:ok"
    else
      failed=$((failed + 1)); line="$line ${rel%.dbf}:FAILED"; echo "   $rel: $out"
    fi
  done < <(find "$data" -name '*.dbf' | sort)
  echo "$line" | tr ' ' '\n' | sed '/^$/d' | paste -d' ' - - - - | sed 's/^/   /'
  echo "   xbtool check: $ok consistent, $failed failed"
  [ "$failed" = 0 ]
}
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# ---- native
echo "== writing the installation of $version ($claims claims, $archives archives, seed $seed)"
rm -rf "$scratch/native" "$scratch/native.before"
export MORV_REGISTRY="$scratch/native.registry"
rm -f "$MORV_REGISTRY"
t0=$(now)
"$native/mkinstall/mkinstall" --root "$(winpath "$scratch/native")" --app-version "$version" \
  --claims "$claims" --archives "$archives" --seed "$seed" >"$scratch/mkinstall.log"
echo "   $(grep -c records "$scratch/mkinstall.log") tables, $(tail -1 "$scratch/mkinstall.log" | sed 's/^ *//') in $(elapsed "$t0" "$(now)") s"
cp -a "$scratch/native" "$scratch/native.before"

# Every call below reads the installed version from the installation's
# TAVIK32.EXE, as under the real installer.
echo "== the plan (morvhost plan: what the call will do, changing nothing)"
status=0
"$native/morvhost/morvhost" plan || true
if diff -r -q "$scratch/native.before" "$scratch/native" >/dev/null; then
  echo "   the plan changed no file"
else
  echo "   the plan CHANGED FILES:"; diff -r -q "$scratch/native.before" "$scratch/native" | head
  status=1
fi

echo "== UpdateDatabaseStructures (native, in-process, with progress)"
t0=$(now)
"$native/morvrun/morvrun" update || status=$?
t1=$(now)
echo "== the same call again through the host runner (must change nothing)"
cp -a "$scratch/native" "$scratch/native.after-first"
"$native/morvhost/morvhost" --dll build/native/src/host/libmorv.so UpdateDatabaseStructures || true
# A failed call runs again and fails again, and so writes its run log again.
same=(diff -r -q)
[ "$status" = 0 ] || same+=(-x morv.log)
if "${same[@]}" "$scratch/native.after-first" "$scratch/native" >/dev/null; then
  echo "   second call: no file changed$([ "$status" = 0 ] || echo " (apart from its run log morv.log)")"
else
  echo "   second call CHANGED FILES:"; "${same[@]}" "$scratch/native.after-first" "$scratch/native" | head
fi
rm -rf "$scratch/native.after-first"
echo "== summary (native)"
"$native/morvrun/morvrun" summary --before "$(winpath "$scratch/native.before")" \
  --after "$(winpath "$scratch/native")" --seconds "$(elapsed "$t0" "$t1")" || status=1
echo "== xbtool check of every table (native)"
xbtool_check "$scratch/native/server/data" || status=1

# ---- Wine, with the real DLL
if [ "$wine_wanted" = 1 ]; then
  echo "== building (windows)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs" --target morvhost morv >/dev/null
  wine_run=build/windows/wine-run.sh
  rm -rf "$scratch/wine"
  cp -a "$scratch/native.before" "$scratch/wine"
  # The same files, the registry pointing at the copy.
  sed "s|$(winpath "$scratch/native" | sed 's/\\/\\\\/g')|$(winpath "$scratch/wine" | sed 's/\\/\\\\/g')|g" \
    "$scratch/native/wine-reg.sh" | sed "s|^wine |$wine_run |" >"$scratch/wine-reg.sh"
  sh "$scratch/wine-reg.sh" >/dev/null 2>&1
  echo "== UpdateDatabaseStructures (Wine, morv.dll through morvhost.exe)"
  t0=$(now)
  "$wine_run" build/windows/tools/morvhost/morvhost.exe UpdateDatabaseStructures | tr -d '\r' || true
  t1=$(now)
  echo "== summary (Wine)"
  "$native/morvrun/morvrun" summary --before "$(winpath "$scratch/native.before")" \
    --after "$(winpath "$scratch/wine")" --seconds "$(elapsed "$t0" "$t1")" || status=1
  echo "== xbtool check of every table (Wine run)"
  xbtool_check "$scratch/wine/server/data" || status=1
  WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
else
  echo "== Wine not run (--no-wine)"
fi
exit "$status"
