#!/bin/sh
# A native process and a Windows process (under Wine) updating one
# installation at once, as two workstations of either kind on a server
# share would: one runs, the other gets the lock message and changes
# nothing, and the installation ends as after one call.
#
# Usage: both_worlds.sh NATIVE_CHILD WINDOWS_CHILD WINE_RUN MKINSTALL SCRATCH
#
# NATIVE_CHILD is reliability_child of the native build, MKINSTALL that
# build's mkinstall: without them (the native build not made) the test is
# skipped with 77, or fails where MORV_REQUIRE_COMPAT is set (CI builds both).
# Trials: each side holding the lock while the other starts, twice, then
# both started together.
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 5 5 "$@"
native=$1 windows=$2 run=$3 mkinstall=$4 scratch=$5
version=2.16.0.100
busy='Another database update is in progress. Try again when it has finished.'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ ! -x "$native" ] || [ ! -x "$mkinstall" ]; then
  why="the native build's reliability_child and mkinstall are not at $native, $mkinstall"
  if [ -n "${MORV_REQUIRE_COMPAT:-}" ]; then echo "FAIL: $why (MORV_REQUIRE_COMPAT is set)"; exit 1; fi
  echo "skipped: $why (build the native preset first)"
  exit 77
fi

rm -rf "$scratch"
mkdir -p "$scratch"
root=$(cd "$scratch" && pwd)
# One path text serves both: Wine's Z: is /, and the posix Env takes a
# drive letter for the root.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# Size and checksum of every file of a data directory but the lock file.
stamp() { (cd "$1/server/data" && find . -type f ! -name morv.lck | sort | xargs cksum); }
# same INSTALLATION STAMP: whether its data directory is as STAMP says.
same() { stamp "$root/$1" >"$root/$1.now" && cmp -s "$root/$1.now" "$root/$2"; }

"$mkinstall" --root "$(winpath "$root/pristine")" --app-version "$version" --claims 300 \
  --archives 3 --no-registry >"$root/mkinstall.log" 2>&1 ||
  { cat "$root/mkinstall.log"; echo "FAIL: mkinstall"; exit 1; }
stamp "$root/pristine" >"$root/pristine.stamp"

# child native|windows INSTALLATION RESULT [--hold READY GO]
child() {
  side=$1 inst=$(winpath "$root/$2") result=$(winpath "$root/$3")
  shift 3
  set -- --server "$inst\\server\\" --install "$inst\\local\\" --data "$inst\\server\\data\\" \
    --version "$version" --result "$result" "$@"
  if [ "$side" = native ]; then "$native" "$@"; else "$run" "$windows" "$@"; fi
}
# The result file's first line (rc) and second (MORV_ERR).
rc_of() { tr -d '\r' <"$root/$1" 2>/dev/null | sed -n 1p; }
err_of() { tr -d '\r' <"$root/$1" 2>/dev/null | sed -n 2p; }

rm -rf "$root/ref"
cp -a "$root/pristine" "$root/ref"
child native ref ref.res
[ "$(rc_of ref.res)" = 0 ] || { fail "reference call: $(err_of ref.res)"; exit 1; }
stamp "$root/ref" >"$root/ref.stamp"

wait_for() {
  i=0
  while [ ! -e "$1" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  [ -e "$1" ]
}

# holder other trial: `holder` holds the lock, `other` is refused, then
# `holder` goes on; the installation ends as the reference.
held_trial() {
  holder=$1 other=$2 t=$3
  rm -rf "$root/$t" "$root/$t".*
  cp -a "$root/pristine" "$root/$t"
  child "$holder" "$t" "$t.holder" --hold "$(winpath "$root/$t.ready")" "$(winpath "$root/$t.go")" &
  pid=$!
  if ! wait_for "$root/$t.ready"; then
    fail "$t: the $holder call never held the lock"
    touch "$root/$t.go"
    wait $pid
    return
  fi
  child "$other" "$t" "$t.other"
  if [ "$(rc_of "$t.other")" != -1 ] || [ "$(err_of "$t.other")" != "$busy" ]; then
    fail "$t: the $other call while the $holder one held the lock: rc '$(rc_of "$t.other")', '$(err_of "$t.other")'"
  fi
  same "$t" pristine.stamp ||
    fail "$t: the refused $other call changed the data directory"
  touch "$root/$t.go"
  wait $pid
  [ "$(rc_of "$t.holder")" = 0 ] || fail "$t: the $holder call: rc '$(rc_of "$t.holder")', '$(err_of "$t.holder")'"
  same "$t" ref.stamp || fail "$t: the installation differs from one call's"
}

for n in 1 2; do
  held_trial native windows "native-holds-$n"
  held_trial windows native "windows-holds-$n"
done

# Started together: whichever takes the lock runs; the other is refused,
# or, when it comes after the first has finished, finds nothing to do.
for n in 1 2; do
  t=together-$n
  rm -rf "$root/$t" "$root/$t".*
  cp -a "$root/pristine" "$root/$t"
  child windows "$t" "$t.windows" &
  pid=$!
  child native "$t" "$t.native"
  wait $pid
  for side in native windows; do
    r=$(rc_of "$t.$side") e=$(err_of "$t.$side")
    [ "$r" = 0 ] || { [ "$r" = -1 ] && [ "$e" = "$busy" ]; } || fail "$t: the $side call: rc '$r', '$e'"
  done
  [ "$(rc_of "$t.native")" = 0 ] || [ "$(rc_of "$t.windows")" = 0 ] || fail "$t: neither call ran"
  same "$t" ref.stamp || fail "$t: the installation differs from one call's"
  echo "$t: native $(rc_of "$t.native"), windows $(rc_of "$t.windows")"
done

[ "$failures" = 0 ] && echo "native and Windows calls on one installation: OK"
exit "$failures"
