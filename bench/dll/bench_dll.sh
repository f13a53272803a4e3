#!/usr/bin/env bash
# Usage: bench/dll/bench_dll.sh [--app-version V] [--claims "10000 100000"] [--runs 3]
#                               [--work DIR] [--no-trace]
#
# The real DLL against the native build, side by side in one run: for each
# size, writes an installation of VERSION (2.16.0.100; three archives) with
# tools/mkinstall, then, RUNS times over, makes two fresh copies of it and
# runs the same UpdateDatabaseStructures natively (libmorv.so) and under
# Wine (morv.dll), each on its own copy, through bench_dll_host, which
# loads the library by name as morvhost does and times the export call
# itself; the order alternates from run to run. The time of the rest of each
# process (start, library load, exit) is reported apart. Both runs must
# leave the same files byte for byte (but for the times in the run log,
# morv.log). Where the Wine server can trace
# (WINEDEBUG=+server), one more Wine run counts the server's requests for
# the update, less those of a call with nothing to update ("3.5.0.0"), per
# record of the installation.
#
# Prints one Markdown row per run and size (with each process's peak
# resident memory), then the range of each column.
# Uses the windows build's Wine prefix and its registry key, and restarts
# that prefix's server for the trace: not to be run alongside the windows
# tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
script_root=$PWD
. tools/script_args.sh

sizes="10000 100000" runs=3 work=build/bench-dll trace=1 version=2.16.0.100
while [ $# -gt 0 ]; do
  case "$1" in
    --app-version) script_value "$1" $# "${2-}" '[0-9]+(\.[0-9]+){3}' "a version (1.65.0.100)"; version=$2; shift 2 ;;
    -h | --help) script_help; exit 0 ;;
    --version) script_version; exit 0 ;;
    --claims) script_value "$1" $# "${2-}" '[0-9]+( [0-9]+)*' "numbers of claims"; sizes=$2; shift 2 ;;
    --runs) script_value "$1" $# "${2-}" '[1-9][0-9]*' "a number above 0"; runs=$2; shift 2 ;;
    --work) script_value "$1" $# "${2-}" '.+' "a folder"; work=$2; shift 2 ;;
    --no-trace) trace=0; shift ;;
    -*) script_usage_error "unknown option \"$1\"" ;;
    *) script_usage_error "unexpected argument \"$1\"" ;;
  esac
done
command -v wine >/dev/null 2>&1 || { echo "bench_dll: Wine is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_dll: /usr/bin/time (package time) is not installed" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2); [ "$jobs" -gt 4 ] && jobs=4

echo "building (native and windows) ..." >&2
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target mkinstall morv bench_dll_host >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target morv bench_dll_host >/dev/null
native_host=build/native/bench/dll/bench_dll_host
native_dll=$PWD/build/native/src/host/libmorv.so
wine_host=build/windows/bench/dll/bench_dll_host.exe
wine_run=build/windows/wine-run.sh

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$PWD/build/windows/wineprefix" LANG=C.UTF-8
unset DISPLAY
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
wine_dll=$(winpath "$PWD/build/windows/src/host/morv.dll")
now() { date +%s.%N; }
# The prefix exists and its server stays up between the timed runs.
"$wine_run" "$wine_host" >/dev/null 2>&1 || true

# A run log without its times, the computer's name in capitals.
run_log_text() { cut -f2- "$1" | sed -E 's/(^|\t)(computer )([^\t]*)/\1\2\U\3/'; }

fresh_copy() {
  rm -rf "$2"
  cp -a "$1" "$2"
}
native_registry() {
  local w
  w=$(winpath "$1")
  printf '[Software\\Vestholm\\Tavik32\\General]\nServerDirectory=%s\\server\\\nInstallDirectory=%s\\local\\\nDataDirectory=%s\\server\\data\\\n' \
    "$w" "$w" "$w" >"$work/native.registry"
}
wine_registry() {
  local w key='HKCU\Software\Vestholm\Tavik32\General'
  w=$(winpath "$1")
  WINEDEBUG=-all wine reg add "$key" /v ServerDirectory /t REG_SZ /d "$w\\server\\" /f >/dev/null 2>&1
  WINEDEBUG=-all wine reg add "$key" /v InstallDirectory /t REG_SZ /d "$w\\local\\" /f >/dev/null 2>&1
  WINEDEBUG=-all wine reg add "$key" /v DataDirectory /t REG_SZ /d "$w\\server\\data\\" /f >/dev/null 2>&1
}
# One call; prints "EXPORT_SECONDS PROCESS_SECONDS PEAK_MIB" (the process's
# peak resident memory), fails when the export did not return 0.
time_call() {
  local out=$1 t0 t1 peak
  shift
  t0=$(now)
  /usr/bin/time -f '%M' -o "$out.peak" "$@" >"$out" 2>&1 || { tr -d '\r' <"$out" >&2; return 1; }
  t1=$(now)
  peak=$(tail -n 1 "$out.peak")
  awk -v a="$t0" -v b="$t1" -v k="$peak" '/^seconds:/ { printf "%.3f %.3f %.1f", $2, b - a, k / 1024 }' \
    <(tr -d '\r' <"$out")
}
time_native() {
  time_call "$work/native.out" env MORV_REGISTRY="$work/native.registry" \
    "$native_host" --dll "$native_dll" "$1"
}
time_wine() { time_call "$work/wine.out" env WINEDEBUG=-all wine "$wine_host" --dll "$wine_dll" "$1"; }
# Requests the Wine server logged from line `from` on, by kind, into out.
count_requests() {
  local log=$1 from=$2 out=$3
  tail -n +"$from" "$log" | grep -E '^[0-9a-f]{4}: [a-z_]+\( ' |
    sed -E 's/^[0-9a-f]{4}: ([a-z_]+)\(.*/\1/' | sort | uniq -c | sort -rn >"$out" || true
  awk '{ n += $1 } END { print n + 0 }' "$out"
}

rows="$work/rows.txt"
: >"$rows"
echo "Updates from $version; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| claims | records | native s | Wine s | Wine / native | native process rest s | Wine process rest s | Wine server requests / record | native peak MiB | Wine peak MiB |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for claims in $sizes; do
  base="$work/base-$version-$claims"
  if [ ! -f "$base/.complete" ]; then
    echo "writing the installation of $claims claims ..." >&2
    rm -rf "$base"
    build/native/tools/mkinstall/mkinstall --root "$(winpath "$base")" --app-version "$version" \
      --claims "$claims" --no-registry >"$work/mkinstall.log"
    n=$(grep ' records' "$work/mkinstall.log" | awk '{ n += $2 } END { print n + 0 }')
    [ "$n" -gt 0 ] || { echo "bench_dll: mkinstall wrote no records" >&2; exit 1; }
    echo "$n" >"$base/.records"
    touch "$base/.complete"
  fi
  records=$(cat "$base/.records")

  per_record="-"
  if [ "$trace" = 1 ]; then
    # A server of our own prefix that logs every request. The call with
    # nothing to update runs twice (the first starts Wine's services); the
    # second is the share of the process start and the directories.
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
    time_wine "$version" >/dev/null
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
          "$start_requests are also made by a call with nothing to update; the update's own by kind:"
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
      read -r n np nm <<<"$(time_native "$version")"
      read -r w wp wm <<<"$(time_wine "$version")"
    else
      read -r w wp wm <<<"$(time_wine "$version")"
      read -r n np nm <<<"$(time_native "$version")"
    fi
    # morv.log, the run log, holds the times of the run, and the computer's
    # name as each build's system gives it (Windows' is upper-cased).
    if ! diff -r -q -x morv.log "$work/native" "$work/wine" >"$work/diff.txt"; then
      echo "bench_dll: the native and the Wine update left different files:" >&2
      head "$work/diff.txt" >&2
      exit 1
    fi
    runlog=local/update/backup/morv.log
    if [ -f "$work/native/$runlog" ] &&
      ! cmp -s <(run_log_text "$work/native/$runlog") <(run_log_text "$work/wine/$runlog"); then
      echo "bench_dll: the native and the Wine run logs differ (times aside)" >&2
      exit 1
    fi
    awk -v c="$claims" -v r="$records" -v n="$n" -v np="$np" -v w="$w" -v wp="$wp" -v q="$per_record" \
      -v nm="$nm" -v wm="$wm" \
      'BEGIN { printf "| %s | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %s | %.1f | %.1f |\n",
                 c, r, n, w, w / n, np - n, wp - w, q, nm, wm }'
    echo "$claims $n $w $np $wp $nm $wm" >>"$rows"
  done
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| claims | runs | native s (min / median / max) | Wine s (min / median / max) | Wine / native (of the minimums / of the medians / median of the runs) | Wine process rest s (median) | peak MiB native / Wine (max) |"
echo "|---:|---:|---|---|---|---:|---|"
# Columns of rows.txt: claims native wine native-process wine-process
# native-peak wine-peak.
for claims in $sizes; do
  col() { awk -v c="$claims" "\$1 == c { print $1 }" "$rows" | sort -g; }
  stat() { # min median max of a sorted column
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f %.3f %.3f", v[1], m, v[NR] }'
  }
  read -r nmin nmed nmax <<<"$(col '$2' | stat)"
  read -r wmin wmed wmax <<<"$(col '$3' | stat)"
  read -r _ rest _ <<<"$(col '$5 - $3' | stat)"
  read -r _ ratio _ <<<"$(col '$3 / $2' | stat)"
  read -r _ _ npeak <<<"$(col '$6' | stat)"
  read -r _ _ wpeak <<<"$(col '$7' | stat)"
  count=$(col '$2' | wc -l)
  awk -v c="$claims" -v k="$count" -v a="$nmin" -v b="$nmed" -v d="$nmax" -v e="$wmin" -v f="$wmed" \
    -v g="$wmax" -v rest="$rest" -v r="$ratio" -v np="$npeak" -v wp="$wpeak" 'BEGIN {
      printf "| %s | %s | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.3f | %.1f / %.1f |\n",
        c, k, a, b, d, e, f, g, e / a, f / b, r, rest, np, wp }'
done
rm -rf "$work/native" "$work/wine"
