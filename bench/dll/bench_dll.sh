#!/usr/bin/env bash
# The real DLL against the native build, side by side in one run: for each
# size, writes an installation of 2.16.0.100 (three archives) with
# tools/mkinstall, then, RUNS times over, runs the same
# UpdateDatabaseStructures natively through morvhost (libmorv.so) and under
# Wine through morvhost.exe with morv.dll, each on its own fresh copy of the
# installation, and checks that both leave the same files byte for byte.
# Each runner's start (process, library, registry, directories) is timed
# apart with a call that has nothing to update ("3.5.0.0"), on the copy it
# just updated, and taken off its time before the ratio. Where the Wine
# server can trace (WINEDEBUG=+server), one more Wine run counts the
# server's requests, less those of the start call, per record.
#
#   bench/dll/bench_dll.sh [--claims "10000 100000"] [--runs 3] [--work DIR] [--no-trace]
#
# Prints one Markdown row per run and size, then the range of each column.
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes="10000 100000" runs=3 work=build/bench-dll trace=1
while [ $# -gt 0 ]; do
  case "$1" in
    --claims) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-trace) trace=0; shift ;;
    *) echo "usage: $0 [--claims \"N ...\"] [--runs R] [--work DIR] [--no-trace]" >&2; exit 2 ;;
  esac
done
command -v wine >/dev/null 2>&1 || { echo "bench_dll: Wine is not installed" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -gt 6 ] && jobs=6

echo "building (native and windows) ..." >&2
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target mkinstall morvhost morv >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target morvhost morv >/dev/null
native_host=build/native/tools/morvhost/morvhost
native_dll=build/native/src/host/libmorv.so
wine_host=build/windows/tools/morvhost/morvhost.exe
wine_run=build/windows/wine-run.sh

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$PWD/build/windows/wineprefix" LANG=C.UTF-8
unset DISPLAY
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# The prefix exists and its server stays up between the timed runs.
"$wine_run" "$wine_host" >/dev/null 2>&1 || true

# A fresh copy of base at dir, the native registry store or Wine's registry
# pointing at it.
fresh_copy() {
  local base=$1 dir=$2
  rm -rf "$dir"
  cp -a "$base" "$dir"
}
native_registry() {
  local dir=$1 w
  w=$(winpath "$dir")
  printf '[Software\\Vestholm\\Tavik32\\General]\nServerDirectory=%s\\server\\\nInstallDirectory=%s\\local\\\nDataDirectory=%s\\server\\data\\\n' \
    "$w" "$w" "$w" >"$work/native.registry"
}
wine_registry() {
  local dir=$1 w key='HKCU\Software\Vestholm\Tavik32\General'
  w=$(winpath "$dir")
  WINEDEBUG=-all wine reg add "$key" /v ServerDirectory /t REG_SZ /d "$w\\server\\" /f >/dev/null 2>&1
  WINEDEBUG=-all wine reg add "$key" /v InstallDirectory /t REG_SZ /d "$w\\local\\" /f >/dev/null 2>&1
  WINEDEBUG=-all wine reg add "$key" /v DataDirectory /t REG_SZ /d "$w\\server\\data\\" /f >/dev/null 2>&1
}
# Runs one call, prints its seconds; fails when the export did not return 0.
time_native() {
  local t0 t1
  t0=$(now)
  MORV_REGISTRY="$work/native.registry" "$native_host" --dll "$native_dll" \
    UpdateDatabaseStructures --param "$1" >"$work/native.out" || { cat "$work/native.out" >&2; return 1; }
  t1=$(now)
  seconds "$t0" "$t1"
}
time_wine() {
  local t0 t1
  t0=$(now)
  WINEDEBUG=-all wine "$wine_host" UpdateDatabaseStructures --param "$1" >"$work/wine.out" 2>/dev/null \
    || { tr -d '\r' <"$work/wine.out" >&2; return 1; }
  t1=$(now)
  seconds "$t0" "$t1"
}
# Requests the Wine server logged for one Wine call, by kind, into $work/requests.N.
count_requests() {
  local log=$1 from=$2 out=$3
  tail -n +"$from" "$log" | grep -E '^[0-9a-f]{4}: [a-z_]+\( ' |
    sed -E 's/^[0-9a-f]{4}: ([a-z_]+)\(.*/\1/' | sort | uniq -c | sort -rn >"$out" || true
  awk '{ n += $1 } END { print n + 0 }' "$out"
}

rows="$work/rows.txt"
: >"$rows"
echo "| claims | records | native s | native start s | Wine s | Wine start s | Wine / native (starts off) | Wine server requests / record |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
for claims in $sizes; do
  base="$work/base-$claims"
  if [ ! -f "$base/.complete" ]; then
    echo "writing the installation of $claims claims ..." >&2
    rm -rf "$base"
    MORV_REGISTRY="$work/mkinstall.registry" build/native/tools/mkinstall/mkinstall \
      --root "$(winpath "$base")" --version 2.16.0.100 --claims "$claims" --no-registry >"$work/mkinstall.log"
    grep ' records' "$work/mkinstall.log" | awk '{ n += $2 } END { print n + 0 }' >"$base/.records"
    touch "$base/.complete"
  fi
  records=$(cat "$base/.records")

  per_record="-"
  if [ "$trace" = 1 ]; then
    # A server of our own prefix that logs every request; the start call
    # runs twice (the first starts Wine's services) and the second is the
    # start's share.
    log="$work/server.log"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    (WINEDEBUG=+server wineserver -p -d1 </dev/null >/dev/null 2>"$log" &)
    sleep 1
    fresh_copy "$base" "$work/wine"
    wine_registry "$work/wine"
    time_wine 3.5.0.0 >/dev/null
    mark=$(($(wc -l <"$log") + 1))
    time_wine 3.5.0.0 >/dev/null
    start_requests=$(count_requests "$log" "$mark" "$work/requests.start.$claims")
    mark=$(($(wc -l <"$log") + 1))
    time_wine 2.16.0.100 >/dev/null
    update_requests=$(count_requests "$log" "$mark" "$work/requests.update.$claims")
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -f "$log"
    "$wine_run" "$wine_host" >/dev/null 2>&1 || true
    if [ "$start_requests" -gt 0 ]; then
      per_record=$(awk -v u="$update_requests" -v s="$start_requests" -v r="$records" \
        'BEGIN { printf "%.4f", (u - s) / r }')
      {
        echo "Wine server requests of the update call, $claims claims: $update_requests, of which" \
          "$start_requests are the start's; the update's own by kind:"
        awk 'NR == FNR { start[$2] = $1; next } { n = $1 - start[$2]; if (n > 0) print n, $2 }' \
          "$work/requests.start.$claims" "$work/requests.update.$claims" | sort -rn | head -6 |
          sed 's/^/  /'
      } >&2
    fi
  fi

  for run in $(seq 1 "$runs"); do
    # Both copies made before either call (in the page cache, as the
    # update's own copies are); the order alternates, so neither run always
    # follows the other's writes.
    fresh_copy "$base" "$work/native"
    native_registry "$work/native"
    fresh_copy "$base" "$work/wine"
    wine_registry "$work/wine"
    if [ $((run % 2)) = 1 ]; then
      n=$(time_native 2.16.0.100)
      ns=$(time_native 3.5.0.0)
      w=$(time_wine 2.16.0.100)
      ws=$(time_wine 3.5.0.0)
    else
      w=$(time_wine 2.16.0.100)
      ws=$(time_wine 3.5.0.0)
      n=$(time_native 2.16.0.100)
      ns=$(time_native 3.5.0.0)
    fi
    if ! diff -r -q "$work/native" "$work/wine" >"$work/diff.txt"; then
      echo "bench_dll: the native and the Wine update left different files:" >&2
      head "$work/diff.txt" >&2
      exit 1
    fi
    ratio=$(awk -v n="$n" -v ns="$ns" -v w="$w" -v ws="$ws" 'BEGIN { printf "%.2f", (w - ws) / (n - ns) }')
    row="| $claims | $records | $n | $ns | $w | $ws | $ratio | $per_record |"
    echo "$row"
    echo "$claims $n $ns $w $ws $ratio" >>"$rows"
  done
done
echo
echo "| claims | runs | native s (min / median / max) | Wine s (min / median / max) | Wine start s (median) | Wine / native, starts off (of the minimums / of the medians) |"
echo "|---:|---:|---|---|---:|---|"
# Columns of rows.txt: claims native native-start wine wine-start ratio.
for claims in $sizes; do
  col() { awk -v c="$claims" -v k="$1" '$1 == c { print $k }' "$rows" | sort -g; }
  stat() { # min median max of a sorted column
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f %.3f %.3f", v[1], m, v[NR] }'
  }
  read -r nmin nmed nmax <<<"$(col 2 | stat)"
  read -r _ nsmed _ <<<"$(col 3 | stat)"
  read -r wmin wmed wmax <<<"$(col 4 | stat)"
  read -r _ wsmed _ <<<"$(col 5 | stat)"
  n_runs=$(col 2 | wc -l)
  awk -v c="$claims" -v r="$n_runs" -v a="$nmin" -v b="$nmed" -v d="$nmax" -v e="$wmin" -v f="$wmed" \
    -v g="$wmax" -v ns="$nsmed" -v ws="$wsmed" 'BEGIN {
      printf "| %s | %s | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.3f | %.2f / %.2f |\n",
        c, r, a, b, d, e, f, g, ws, (e - ws) / (a - ns), (f - ws) / (b - ns) }'
done
rm -rf "$work/native" "$work/wine"
