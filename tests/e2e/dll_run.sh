#!/bin/sh
# The whole update road through the real library, as the installer drives
# it: an installation written by this build's mkinstall, the registry
# settings, UpdateDatabaseStructures called by morvhost (morv.dll under Wine,
# libmorv.so natively). The call must succeed, a second call must change no
# file, and every table's index must be consistent (xbtool check).
#
# Usage: dll_run.sh native|wine MORVHOST DLL WINE_RUN MKINSTALL XBTOOL VERSION CLAIMS SCRATCH
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 9 9 "$@"
mode=$1 host=$2 dll=$3 run=$4 mkinstall=$5 xbtool=$6 version=$7 claims=$8 scratch=$9
. "$(dirname "$0")/../support/morvhost_env.sh"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Size and checksum of every file below the installation, by path.
stamp() { (cd "$root/inst" && find . -type f | sort | xargs cksum) >"$1"; }

inst=$(winpath "$root/inst")
run_tool "$mkinstall" --root "$inst" --app-version "$version" --claims "$claims" --archives 3 \
  --no-registry >"$root/mkinstall.log" 2>&1 || { cat "$root/mkinstall.log"; fail "mkinstall"; exit 1; }
set_registry ServerDirectory "$inst\\server\\"
set_registry InstallDirectory "$inst\\local\\"
set_registry DataDirectory "$inst\\server\\data\\"

call UpdateDatabaseStructures --param "$version"
if [ "$(line result)" != 0 ] || [ "$rc" != 0 ]; then
  fail "update from $version: result '$(line result)', MORV_ERR '$(line MORV_ERR)'"
  sed 's/^/  stderr: /' "$root/stderr"
fi
stamp "$root/first"
call UpdateDatabaseStructures --param "$version"
[ "$(line result)" = 0 ] || fail "second call: result '$(line result)', MORV_ERR '$(line MORV_ERR)'"
stamp "$root/second"
cmp -s "$root/first" "$root/second" || { fail "the second call changed files:"; diff "$root/first" "$root/second" | head; }

checked=0
for dbf in $(cd "$root/inst/server/data" && find . -name '*.dbf' | sort); do
  [ -f "$root/inst/server/data/${dbf%.dbf}.mdx" ] || continue  # utilmast has no index
  if ! run_tool "$xbtool" check "$(winpath "$root/inst/server/data/${dbf#./}")" >"$root/check" 2>&1; then
    fail "index of $dbf"; tr -d '\r' <"$root/check" | head -5
  fi
  checked=$((checked + 1))
done
[ "$checked" -gt 40 ] || fail "only $checked tables checked"

[ "$failures" = 0 ] && echo "update from $version through the library ($mode): OK, $checked tables checked"
exit "$failures"
