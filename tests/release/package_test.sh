#!/bin/sh
# The release package as an integrator takes it, not the build folder: made
# by CPack from this build, made again with another umask, time zone and
# output folder (the bytes must not change), unpacked into a fresh folder
# and checked there: SHA256SUMS, the zip's entries (the commit's time, no
# extra fields), the binaries (no debug information, a debug link to the
# right file, no time stamp, only Windows' own DLLs imported, a crash
# address read back from the debug file), no build folder inside any file,
# one version everywhere; then, under a fresh Wine prefix on an
# installation written by this build's mkinstall, a C89 host compiled
# against the packaged include/morv.h runs the update through the packaged
# morv.dll, and the packaged morvhost.exe calls all four exports.
#
# Usage: package_test.sh CPACK CPACK_CONFIG VERSION WINE_RUN MKINSTALL CC CXX TOOL_PREFIX
#                        SOURCE_DIR BINARY_DIR SCRATCH
#
# TOOL_PREFIX: the cross binutils' prefix ("i686-w64-mingw32-").
# Environment: SOURCE_DATE_EPOCH, the time the zip's entries must carry
# (without it, the commit's time, as CPack's script takes it).
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 11 11 "$@"
cpack=$1 config=$2 version=$3 run=$4 mkinstall=$5 cc=$6 cxx=$7 tools=$8 source_dir=$9
shift 9
binary_dir=$1 scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

rm -rf "$scratch"
mkdir -p "$scratch"
root=$(cd "$scratch" && pwd)
name=morv-$version-win32

# ---- the package, twice
"$cpack" --config "$config" -B "$root/pack" >"$root/cpack.log" 2>&1 ||
  { cat "$root/cpack.log"; fail "cpack"; exit 1; }
zip=$root/pack/$name.zip
[ -f "$zip" ] || { ls "$root/pack"; fail "no $name.zip"; exit 1; }
(cd "$root/pack" && sha256sum -c --quiet "$name.zip.sha256") || fail "$name.zip.sha256"
(umask 077 && TZ=Pacific/Chatham "$cpack" --config "$config" -B "$root/pack again") \
  >"$root/cpack2.log" 2>&1 || { cat "$root/cpack2.log"; fail "second cpack"; }
cmp -s "$zip" "$root/pack again/$name.zip" && ok "a second package is byte-identical" ||
  fail "the second package differs from the first"
# Every entry carries the commit's time (DOS times keep even seconds; zip
# rounds up), not the time the files were staged.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
even=$(TZ=UTC date -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)
times=$(zipinfo -T "$zip" | awk '$1 ~ /^-/ { print $7 }' | sort -u | xargs)
[ "$times" = "$even" ] || fail "zip entries dated $times, not $even (the commit's time)"
# Nor the builder's user, group or Unix times (extra fields).
zipinfo -v "$zip" | grep 'length of extra field' | grep -vq ' 0 bytes' &&
  fail "zip entries carry extra fields"

# ---- unpacked into a fresh folder
mkdir "$root/unpacked"
(cd "$root/unpacked" && unzip -q "$zip") || { fail "unzip"; exit 1; }
top=$root/unpacked/$name
[ -d "$top" ] || { fail "the package has no top folder $name"; exit 1; }
for f in README.md COMMIT SHA256SUMS include/morv.h docs/guide.md bin/morv.dll bin/morv.dll.debug \
  bin/morvhost.exe bin/morvhost.exe.debug bin/xbtool.exe bin/xbtool.exe.debug; do
  [ -f "$top/$f" ] || fail "$f missing"
done
(cd "$top" && sha256sum -c --quiet SHA256SUMS) && ok "SHA256SUMS" || fail "SHA256SUMS"
listed=$(cd "$top" && awk '{ print $2 }' SHA256SUMS | LC_ALL=C sort)
present=$(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list every file: $(echo "$present" | xargs)"
grep -Eq '^[0-9a-f]{40}( \+ uncommitted changes)?$' "$top/COMMIT" || fail "COMMIT: $(cat "$top/COMMIT")"

# No file names the folders it was built in.
for dir in "$source_dir" "$binary_dir"; do
  found=$(cd "$top" && grep -rlaF "$dir" . | xargs)
  [ -z "$found" ] || fail "$dir inside: $found"
done

# ---- the binaries
allowed=" advapi32.dll kernel32.dll msvcrt.dll version.dll "
for exe in morv.dll morvhost.exe xbtool.exe; do
  bin=$top/bin/$exe
  sections=$("${tools}objdump" -h "$bin" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | xargs)
  case " $sections " in *" .debug_"*) fail "$exe keeps debug sections: $sections" ;; esac
  case " $sections " in *" .gnu_debuglink "*) ;; *) fail "$exe has no debug link" ;; esac
  # (objcopy given no output file would rewrite the binary itself.)
  "${tools}objcopy" --dump-section .gnu_debuglink="$root/link" "$bin" "$root/copy" 2>/dev/null
  # The link: the debug file's name, zero-padded to 4 bytes, then its CRC-32
  # (gzip's trailer holds the same CRC).
  link_name=$(head -c $((${#exe} + 6)) "$root/link")
  [ "$link_name" = "$exe.debug" ] || fail "$exe links to '$link_name'"
  [ "$(tail -c 4 "$root/link" | od -An -tx1)" = "$(gzip -c "$bin.debug" | tail -c 8 | head -c 4 | od -An -tx1)" ] ||
    fail "$exe: the debug link's CRC is not that of $exe.debug"
  "${tools}objdump" -h "$bin.debug" | grep -q ' \.debug_line ' || fail "$exe.debug has no line table"
  "${tools}objdump" -p "$bin" >"$root/headers"
  grep -q '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' "$root/headers" ||
    fail "$exe has a time stamp: $(grep -m1 '^Time/Date' "$root/headers")"
  for dll in $(sed -n 's/^[[:space:]]*DLL Name: //p' "$root/headers" | tr 'A-Z' 'a-z'); do
    case "$allowed" in *" $dll "*) ;; *) fail "$exe imports $dll" ;; esac
  done
done
# A crash address inside an export reads back as the export's source line.
"${tools}objdump" -p "$top/bin/morv.dll" >"$root/headers"
base=$(sed -n 's/^ImageBase[[:space:]]*//p' "$root/headers")
rva=$(sed -n 's/.*+base\[   1\] \([0-9a-f]*\) Export RVA.*/\1/p' "$root/headers")
where=$("${tools}addr2line" -f -e "$top/bin/morv.dll.debug" "$(printf '0x%x' $((0x$base + 0x$rva)))" | xargs)
case "$where" in
  UpdateDatabaseStructures*" /morv/src/host/library_exports.cc:"*) ok "crash address read back: $where" ;;
  *) fail "address of export 1 reads back as '$where'" ;;
esac

# ---- one version: the package's name, the tools, the DLL's version resource
[ "$(head -n 1 "$top/README.md" | grep -c .)" = 1 ] || fail "README.md is empty"
WINEPREFIX=$root/prefix
export WINEPREFIX
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"' EXIT
for tool in morvhost xbtool; do
  got=$("$run" "$top/bin/$tool.exe" --version | tr -d '\r')
  [ "$got" = "$tool $version" ] || fail "$tool --version says '$got'"
done
"${tools}windres" -i "$top/bin/morv.dll" -O rc >"$root/morv.rc" 2>/dev/null
file_version="$(echo "$version" | sed 's/\./, /g'), 0"
grep -q "^ *FILEVERSION $file_version\$" "$root/morv.rc" &&
  grep -q "VALUE \"FileVersion\", \"$version.0\"" "$root/morv.rc" && ok "version $version everywhere" ||
  fail "the DLL's version resource is not $version: $(grep -m1 FILEVERSION "$root/morv.rc")"

# ---- the header: C89 and C++
include=$top/include
"$cc" -std=c89 -pedantic -Wall -Wextra -Werror -I "$include" -o "$root/caller.exe" "$here/caller.c" ||
  fail "a C89 host does not compile against morv.h"
for std in c++98 c++11; do
  "$cxx" -std=$std -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include" "$here/header_check.cc" ||
    fail "morv.h does not compile as $std"
done

# ---- the exports under a fresh prefix, on a mkinstall installation
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
app_version=2.16.0.100
"$run" "$mkinstall" --root "$(winpath "$root/inst")" --app-version $app_version --claims 20 \
  --archives 1 --registry HKCU >"$root/mkinstall.log" 2>&1 || { cat "$root/mkinstall.log"; fail "mkinstall"; exit 1; }

# caller DLL VERSION WANT_RESULT WANT_MORV_ERR WANT_VARIABLES
caller() {
  out=$("$run" "$root/caller.exe" "$(winpath "$top/bin/morv.dll")" "$2" 2>&1 | tr -d '\r')
  want=$(printf 'result: %s\nMORV_ERR: %s\nvariables: %s' "$3" "$4" "$5")
  [ "$out" = "$want" ] && ok "C host: $1" || { fail "C host: $1"; echo "$out" | sed 's/^/  got: /'; }
}
caller "the update from $app_version" $app_version 0 "(not set)" 0
caller "an invalid version" 2..0 -1 "Unable to determine (or invalid) TAVIK32.EXE version number." 1

# host EXPORT ARGS: the packaged morvhost, beside the packaged morv.dll.
host() {
  what=$1
  shift
  out=$("$run" "$top/bin/morvhost.exe" "$@" 2>&1 | tr -d '\r')
  if printf '%s\n' "$out" | grep -qx 'result: 0'; then
    ok "morvhost: $what"
  else
    fail "morvhost: $what"
    printf '%s\n' "$out" | sed 's/^/  got: /' | head -n 10
  fi
}
host "update, nothing left to do" UpdateDatabaseStructures --param $app_version
host "reindex" ReindexAllDatabaseFiles
host "revenue charge backup" BackupRevenueCodeChargeData
[ -f "$root/inst/local/private/revupdmp.txt" ] || fail "no revenue charge dump after the backup"
host "revenue charge restore" RestoreRevenueCodeChargeData

[ "$failures" = 0 ] && echo "the package $name: OK"
exit "$failures"
