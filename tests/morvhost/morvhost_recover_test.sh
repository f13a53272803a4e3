#!/bin/sh
# What an interrupted update's files become through the real library
# (libmorv.so natively, morv.dll under Wine) and `morvhost recover`, on a
# generated installation:
#   a journal whose step names a file outside the installation is refused
#   as unreadable, and the file is kept; `plan` and `recover` say recovery
#   refuses (exit 1),
#   `recover --abandon --yes` retires journal and marker, and the update
#   then runs;
#   a FIFO in the journal's place is refused at once (no wait for a
#   writer), as is a dangling link in the lock file's place, whose target
#   is not left behind, and a link in the journal's temporary file's place
#   is not written through;
#   `recover` with nothing left says so.
#
# Usage: morvhost_recover_test.sh native|wine MORVHOST DLL WINE_RUN MKINSTALL SCRATCH
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 6 6 "$@"
mode=$1 host=$2 dll=$3 run=$4 mkinstall=$5 scratch=$6
. "$(dirname "$0")/../support/morvhost_env.sh"

fail() {
  echo "FAIL: $1"
  [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/  /'
  failures=$((failures + 1))
}
ok() { echo "ok: $1"; }

# run_host ARGS: morvhost with its arguments, at most a minute.
run_host() {
  if [ "$mode" = wine ]; then
    timeout 60 "$run" "$host" "$@" >"$root/out" 2>"$root/stderr" </dev/null
  else
    timeout 60 "$host" "$@" >"$root/out" 2>"$root/stderr" </dev/null
  fi
  rc=$?
  out=$(tr -d '\r' <"$root/out")
}

make_installation inst 2.16.0.100 8
use_installation inst
inst=$(winpath "$root/inst")
if [ "$mode" = wine ]; then computer=$("$run" hostname | tr -d '\r'); else computer=$(hostname); fi
backup=$root/inst/local/update/backup
mkdir -p "$backup" "$root/inst/local/private" "$root/outside"
cp "$root/inst/server/data/bcclaim.dbf" "$root/outside/bcrecnm.dbf"
sentinel=$(md5sum <"$root/outside/bcrecnm.dbf")

# A journal of this installation whose one step removes the outside file,
# with its marker.
stamp='2026-12-24 09:00:00'
printf 'morv journal 2\nrun\t%s\t%s\t%s\t%s\nrunning\t190\nupdate\t190\nremove\t%s\nend\n' \
  "$stamp" "$computer" "$inst\\local\\" "$inst\\server\\data\\" \
  "$inst\\server\\data\\..\\..\\..\\outside\\bcrecnm.dbf" >"$backup/morv.jnl"
printf 'morv run 1\n%s\t%s\t%s\t190\n' "$stamp" "$computer" "$inst\\local\\" \
  >"$root/inst/server/data/morv.run"

call UpdateDatabaseStructures
case "$(line MORV_ERR)" in
  "Unable to read the update journal "*) refused=yes ;;
  *) refused=no ;;
esac
if [ "$rc" = 1 ] && [ $refused = yes ] && [ "$(md5sum <"$root/outside/bcrecnm.dbf")" = "$sentinel" ]; then
  ok "a journal naming an outside file is refused and the file kept"
else
  fail "a journal naming an outside file is refused and the file kept (exit $rc)" "$out"
fi

run_host plan
if [ "$rc" = 1 ] && printf '%s\n' "$out" | grep -q '^recovery refuses: Unable to read the update journal ' &&
   printf '%s\n' "$out" | grep -q '^the call would fail with: Unable to read the update journal '; then
  ok "plan shows the refusal first and exits 1"
else
  fail "plan shows the refusal first and exits 1 (exit $rc)" "$out"
fi
run_host recover
if [ "$rc" = 1 ] && printf '%s\n' "$out" | grep -q '^recovery refuses: Unable to read the update journal '; then
  ok "recover says recovery refuses, and why"
else
  fail "recover says recovery refuses (exit $rc)" "$out"
fi
run_host recover --abandon --yes
if [ "$rc" = 0 ] && [ ! -e "$backup/morv.jnl" ] && [ ! -e "$root/inst/server/data/morv.run" ] &&
   [ -f "$root/outside/bcrecnm.dbf" ]; then
  ok "recover --abandon --yes retires journal and marker"
else
  fail "recover --abandon --yes retires journal and marker (exit $rc)" "$out
$(cat "$root/stderr")"
fi
run_host recover
[ "$rc" = 0 ] && [ "$out" = "no interrupted update" ] && ok "recover with nothing left says so" ||
  fail "recover with nothing left says so (exit $rc)" "$out"

# Odd files: a FIFO for the journal, a dangling link for the lock file.
mkfifo "$backup/morv.jnl"
call UpdateDatabaseStructures
case "$(line MORV_ERR)" in
  "Unable to read the update journal "*) ok "a FIFO journal is refused at once" ;;
  *) fail "a FIFO journal is refused at once (exit $rc)" "$out" ;;
esac
rm -f "$backup/morv.jnl"
rm -f "$root/inst/server/data/morv.lck"
ln -s "$root/outside/made-by-the-lock" "$root/inst/server/data/morv.lck"
call UpdateDatabaseStructures
case "$(line MORV_ERR)" in
  "Unable to create the lock file "*)
    [ ! -e "$root/outside/made-by-the-lock" ] && ok "a dangling link for the lock is refused, its target not made" ||
      fail "the lock's link target was made" ;;
  *) fail "a dangling link for the lock is refused (exit $rc)" "$out" ;;
esac
rm -f "$root/inst/server/data/morv.lck"
# A link where the journal's temporary file goes, to a file outside: the
# journal is not written through it, and the file keeps its bytes.
printf 'sentinel\n' >"$root/outside/journal-target"
ln -s "$root/outside/journal-target" "$backup/morv.jnl.tmp"
call UpdateDatabaseStructures
case "$(line MORV_ERR)" in
  Update*"- Unable to write the update journal.")
    [ "$(cat "$root/outside/journal-target")" = sentinel ] &&
      ok "a link for the journal's temporary file is not written through" ||
      fail "the journal was written through a link" ;;
  *) fail "a link for the journal's temporary file is refused (exit $rc)" "$out" ;;
esac
rm -f "$backup/morv.jnl.tmp"

call UpdateDatabaseStructures
[ "$(line result)" = 0 ] && ok "the update then runs" || fail "the update then runs (exit $rc)" "$out"

[ "$failures" = 0 ] && echo "morvhost recover: all passed" || echo "morvhost recover: $failures failed"
[ "$failures" = 0 ]
