#!/usr/bin/env bash
# Usage: tools/run-main.sh [--app-version V] [--claims N] [--archives K] [--seed S]
#                          [--scratch DIR] [--no-wine]
#   --app-version V  version of the installation (1.65.0.100; morvhost versions lists them)
#   --claims N       claims in the data directory (3000)
#   --archives K     claim archives (3)
#   --seed S         seed of the records (1)
#   --scratch DIR    where the installation is written (build/main-job)
#   --no-wine        skip the run under Wine
#
# The main job: builds what it needs (installing missing packages first,
# tools/ensure-packages.sh), writes a sample installation with mkinstall and
# runs UpdateDatabaseStructures on it, the version read from its TAVIK32.EXE
# as under the real installer:
#  - the plan first (morvhost plan), which must change no file;
#  - natively in-process (morvrun), printing every update with the tables it
#    fills (claim directory, live records), then the same call through the
#    host runner (morvhost, loading libmorv.so), which must change no file;
#  - under Wine (unless --no-wine): a fresh copy, the registry settings
#    through `wine reg add`, and the real morv.dll called by morvhost.exe.
# Each run ends with its summary (live records per table before and after,
# the tables replaced, the index check of every table, the call's time) and
# `xbtool check` of every table. The last line is the verdict: what ran, on
# which build, passed or failed, and the time taken.
#
# The default version, the oldest of the version table, runs all 88
# updates with their translations.
#
# Exit code: 0 when every run succeeded and every index is consistent, 1
# otherwise, 2 for a usage error.
#
# Environment:
#   WINEPREFIX  the Wine prefix of the run under Wine (default the windows
#               build's, build/windows/wineprefix); its server, and only
#               its, is stopped at the end
set -euo pipefail
cd "$(dirname "$0")/.."
script_root=$PWD
. tools/script_args.sh

version=1.65.0.100 claims=3000 archives=3 seed=1 scratch=build/main-job wine_wanted=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) script_help; exit 0 ;;
    --version) script_version; exit 0 ;;
    --app-version) script_value "$1" $# "${2-}" '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+' "a version (1.65.0.100)"; version=$2; shift 2 ;;
    --claims) script_value "$1" $# "${2-}" '[0-9]+' "a number"; claims=$2; shift 2 ;;
    --archives) script_value "$1" $# "${2-}" '[0-9]+' "a number"; archives=$2; shift 2 ;;
    --seed) script_value "$1" $# "${2-}" '[0-9]+' "a number"; seed=$2; shift 2 ;;
    --scratch) script_value "$1" $# "${2-}" '.+' "a folder"; scratch=$2; shift 2 ;;
    --no-wine) wine_wanted=0; shift ;;
    -*) script_usage_error "unknown option \"$1\"" ;;
    *) script_usage_error "unexpected argument \"$1\"" ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -gt 8 ] && jobs=8
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix}

# ---- the verdict, also when a step stops the job
started=$(date +%s.%N) status=0 ran=() wine_started=0
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
verdict() {
  local rc=$1
  [ "$rc" = 0 ] && rc=$status
  [ "$wine_started" = 1 ] && { wineserver -k 2>/dev/null || true; }
  [ "$rc" = 2 ] && exit 2
  local build
  build="$(git rev-parse --short HEAD 2>/dev/null || echo "no commit")"
  git diff --quiet HEAD 2>/dev/null || build="$build with changes"
  local what
  what=$(IFS=,; echo "${ran[*]:-nothing}" | sed 's/,/, /g')
  echo "== run-main: $([ "$rc" = 0 ] && echo PASSED || echo FAILED): $version, $claims claims," \
    "$archives archives; ran: $what; build $build" \
    "($([ "$wine_wanted" = 1 ] && echo "native and windows" || echo native)); $(elapsed "$started") s"
  [ "$rc" = 0 ] || exit 1
}
trap 'verdict $?' EXIT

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
# The summary of a run and xbtool check of every table: report LABEL ROOT
# SECONDS. A run after the first is told by how its summary differs from
# the first's; tables without an index (utilmast) are named as such.
report() {
  local label=$1 root=$2 data=$2/server/data ok=0 failed=0 none="" dbf rel out
  echo "== summary ($label)"
  "$native/morvrun/morvrun" summary --before "$(winpath "$scratch/native.before")" \
    --after "$(winpath "$root")" --seconds "$3" >"$scratch/summary-$label.txt" || status=1
  if [ "$label" = native ]; then
    cat "$scratch/summary-native.txt"
  elif diff <(grep -v '^time taken' "$scratch/summary-native.txt") \
            <(grep -v '^time taken' "$scratch/summary-$label.txt") >/dev/null; then
    echo "   the same records, replacements and index checks as the native run;" \
      "$(grep '^time taken' "$scratch/summary-$label.txt")"
  else
    echo "   NOT the same as the native run:"
    diff "$scratch/summary-native.txt" "$scratch/summary-$label.txt" | head -20 || true
    status=1
  fi
  echo "== xbtool check of every table ($label)"
  while IFS= read -r dbf; do
    rel=${dbf#"$data"/}
    if [ ! -f "${dbf%.dbf}.mdx" ]; then
      none="$none ${rel%.dbf}"
    elif out=$("$native/xbtool/xbtool" check "$(winpath "$dbf")" 2>&1); then
      ok=$((ok + 1))
    else
      failed=$((failed + 1))
      echo "   $rel: $out"
    fi
  done < <(find "$data" -name '*.dbf' | sort)
  echo "   xbtool check: $ok consistent, $failed failed; without an index:${none:- none}"
  [ "$failed" = 0 ] || status=1
}
# The tables a plan says each update fills or adds (update, claim
# directory, table, live records, "added", or "?" where the plan cannot
# count), and the same from the run's progress lines: fills PLAN RUN.
fills() {
  awk '/^  [0-9][0-9][0-9][0-9]  / { n = $1; next }
       /^          fills / { print n, $2, $3, ($4 ~ /^\(records/ ? "?" : substr($4, 2)) }
       /^          adds / { print n, $2, $3, "added" }' "$1" | sort >"$1.fills"
  awk 'NR == FNR { if ($4 == "?") unknown[$1 " " $2 " " $3] = 1; next }
       /^  [0-9][0-9][0-9][0-9] / {
         key = $1 " " $3 " " $2
         print key, (key in unknown ? "?" : ($NF == "(added)" ? "added" : $(NF - 1)))
       }' "$1.fills" "$2" | sort >"$2.fills"
}
# unchanged LABEL BEFORE AFTER [DIFF OPTIONS]: a call that must change no file.
unchanged() {
  local label=$1 before=$2 after=$3
  shift 3
  if diff -r -q "$@" "$before" "$after" >/dev/null; then
    echo "   $label changed no file"
  else
    echo "   $label CHANGED FILES:"
    diff -r -q "$@" "$before" "$after" | head || true
    status=1
  fi
}

# ---- native
echo "== writing the installation of $version ($claims claims, $archives archives, seed $seed)"
rm -rf "$scratch/native" "$scratch/native.before"
export MORV_REGISTRY="$scratch/native.registry"
rm -f "$MORV_REGISTRY"
t0=$(date +%s.%N)
rc=0
"$native/mkinstall/mkinstall" --root "$(winpath "$scratch/native")" --app-version "$version" \
  --claims "$claims" --archives "$archives" --seed "$seed" --registry "$MORV_REGISTRY" \
  >"$scratch/mkinstall.log" || rc=$?
[ "$rc" = 2 ] && exit 2  # mkinstall named the value it refuses (a version without an entry)
[ "$rc" = 0 ] || exit "$rc"
echo "   $(grep -c records "$scratch/mkinstall.log") tables, $(grep 'clone tables' "$scratch/mkinstall.log" | sed 's/^ *//') in $(elapsed "$t0") s"
cp -a "$scratch/native" "$scratch/native.before"

echo "== the plan (morvhost plan: what the call will do, changing nothing)"
"$native/morvhost/morvhost" plan >"$scratch/plan.txt" || true
# Its rows are told again by the run, and compared with it below.
grep -Ev '^  [0-9]{4}  |^          ' "$scratch/plan.txt" || true
echo "   every row: $scratch/plan.txt"
ran+=(plan)
unchanged "the plan" "$scratch/native.before" "$scratch/native"

echo "== UpdateDatabaseStructures (native, in-process, with progress)"
t0=$(date +%s.%N)
"$native/morvrun/morvrun" update | tee "$scratch/run.txt" || status=1
seconds=$(elapsed "$t0")
ran+=("in-process")
fills "$scratch/plan.txt" "$scratch/run.txt"
if cmp -s "$scratch/plan.txt.fills" "$scratch/run.txt.fills"; then
  echo "   the run filled or added the $(wc -l <"$scratch/run.txt.fills") tables the plan named," \
    "with the live records it counted"
else
  echo "   the run and the plan DIFFER (update, claim directory, table, records; < plan, > run):"
  diff "$scratch/plan.txt.fills" "$scratch/run.txt.fills" | grep '^[<>]' | head -20 || true
  status=1
fi
echo "== the same call again through the host runner (must change nothing)"
cp -a "$scratch/native" "$scratch/native.after-first"
"$native/morvhost/morvhost" --dll build/native/src/host/libmorv.so UpdateDatabaseStructures || true
ran+=("host runner")
# A failed call runs again and fails again, and so writes its run log again.
if [ "$status" = 0 ]; then
  unchanged "the second call" "$scratch/native.after-first" "$scratch/native"
else
  unchanged "the second call (apart from its run log morv.log)" "$scratch/native.after-first" \
    "$scratch/native" -x morv.log
fi
rm -rf "$scratch/native.after-first"
report native "$scratch/native" "$seconds"

# ---- Wine, with the real DLL
if [ "$wine_wanted" = 0 ]; then
  echo "== Wine not run (--no-wine)"
  exit 0
fi
echo "== building (windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target morvhost morv >/dev/null
wine_run=build/windows/wine-run.sh
rm -rf "$scratch/wine"
cp -a "$scratch/native.before" "$scratch/wine"
# The same files, the registry pointing at the copy.
sed "s|$(winpath "$scratch/native" | sed 's/\\/\\\\/g')|$(winpath "$scratch/wine" | sed 's/\\/\\\\/g')|g" \
  "$scratch/native/wine-reg.sh" | sed "s|^wine |$wine_run |" >"$scratch/wine-reg.sh"
wine_started=1
sh "$scratch/wine-reg.sh" >/dev/null 2>&1
echo "== UpdateDatabaseStructures (Wine, morv.dll through morvhost.exe)"
t0=$(date +%s.%N)
rc=0
"$wine_run" build/windows/tools/morvhost/morvhost.exe UpdateDatabaseStructures | tr -d '\r' \
  >"$scratch/wine-call.txt" || rc=$?
[ "$rc" = 0 ] || status=1
# One progress line per update, as the native run showed them.
grep -v '^progress: ' "$scratch/wine-call.txt" || true
echo "   $(grep -c '^progress: ' "$scratch/wine-call.txt") progress lines, one per update:" \
  "$scratch/wine-call.txt"
ran+=("Wine with morv.dll")
report Wine "$scratch/wine" "$(elapsed "$t0")"
