#!/bin/sh
# An update call cut short, and a roll-back that cannot finish, as morvhost
# shows them through the real library (libmorv.so natively, morv.dll under
# Wine):
#   interrupted: Ctrl-C (SIGINT; Wine makes it the console's Ctrl-C) while
#     the call runs: morvhost says what the next call will do and ends with
#     130; the next call does exactly that (its progress counts the
#     roll-back apart from the updates, no count beyond its total), ends as
#     an uninterrupted call, and morv.log keeps both calls;
#   a roll-back step that fails: its cause once, no "rolled back" for its
#     update, a summary; the next call, once the cause is gone, finishes it.
# morvrun (the library linked in) is interrupted and shows a failed
# roll-back step the same way.
#
# Usage: interrupted_test.sh native|wine MORVHOST DLL WINE_RUN MKINSTALL MORVRUN SCRATCH
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 7 7 "$@"
mode=$1 host=$2 dll=$3 run=$4 mkinstall=$5 morvrun=$6 scratch=$7
. "$(dirname "$0")/../support/morvhost_env.sh"
# Size and checksum of every file of an installation's data directory but
# the lock file.
stamp() { (cd "$1/server/data" && find . -type f ! -name morv.lck | sort | xargs cksum); }
tab=$(printf '\t')

# ---- interrupted
version=1.65.0.100
make_installation pristine $version 2000
cp -a "$root/pristine" "$root/ref"
use_installation ref
call UpdateDatabaseStructures --param $version
[ "$rc" = 0 ] || { fail "reference call" "$out"; exit 1; }
stamp "$root/ref" >"$root/ref.stamp"

use_installation inst
journal="$root/inst/local/update/backup/morv.jnl"
log="$root/inst/local/update/backup/morv.log"
# interrupt PROGRAM ARGS: runs it on the installation `inst` and sends it
# SIGINT once an update is applied (its line in morv.log), as a person
# would interrupt a call under way; $rc, $out and its last line $said.
interrupt() {
  # Started here, not in a function's pipeline: the program is this
  # shell's child (under Wine the child of the build's wine-run.sh). A
  # shell starts a program in the background with SIGINT ignored, which
  # the program keeps; env gives it SIGINT as a program in the foreground
  # has it.
  if [ "$mode" = wine ]; then
    "$run" "$@" >"$root/out" 2>"$root/stderr" &
  else
    env --default-signal=INT "$@" >"$root/out" 2>"$root/stderr" &
  fi
  pid=$!
  i=0
  while [ ! -s "$log" ] && [ $i -lt 600 ]; do sleep 0.02; i=$((i + 1)); done
  target=$pid
  [ "$mode" = wine ] && target=$(ps -o pid= --ppid "$pid" | head -n 1)
  kill -INT $target
  wait $pid
  rc=$?
  out=$(tr -d '\r' <"$root/out")
  said=$(printf '%s\n' "$out" | tail -n 1)
}

rm -rf "$root/inst"
cp -a "$root/pristine" "$root/inst"
interrupt "$morvrun" update --param $version
if [ "$rc" = 130 ] &&
   printf '%s\n' "$said" | grep -Eq '^interrupted: the next call will roll back .* and go on$'; then
  ok "morvrun $said"
else
  fail "morvrun interrupted: exit 130 with what the next call will do (exit $rc)" "$out"
fi

rm -rf "$root/inst"
cp -a "$root/pristine" "$root/inst"
if [ "$dll" = - ]; then
  interrupt "$host" UpdateDatabaseStructures --param $version
else
  interrupt "$host" --dll "$dll" UpdateDatabaseStructures --param $version
fi
if [ "$rc" = 130 ] && [ -e "$journal" ] &&
   printf '%s\n' "$said" | grep -Eq '^interrupted: the next call will roll back .* and go on$'; then
  ok "morvhost $said"
else
  fail "interrupted: exit 130 with what the next call will do (exit $rc)" "$out"
fi

call UpdateDatabaseStructures --param $version
[ "$rc" = 0 ] || fail "the call after the interruption" "$out"
# What the roll-back did, told as the interruption said it: the updates
# newest first, beyond three their count, the newest and the oldest.
undone=$(printf '%s\n' "$out" | sed -n 's/^progress: \[roll-back [0-9]*\/[0-9]*\] Update\([0-9]*\) rolled back$/\1/p')
count=$(printf '%s\n' "$undone" | grep -c .)
newest=$(printf '%s\n' "$undone" | head -n 1) oldest=$(printf '%s\n' "$undone" | tail -n 1)
case $count in
  1) told="update $newest" ;;
  2|3) told="updates $(printf '%s\n' "$undone" | paste -sd, - | sed 's/,\([^,]*\)$/ and \1/; s/,/, /g')" ;;
  *) told="$count updates, $newest back to $oldest," ;;
esac
if [ "$said" = "interrupted: the next call will roll back $told and go on" ] &&
   printf '%s\n' "$out" | grep -q "^progress: roll-back of the interrupted call of .*: $count update" &&
   printf '%s\n' "$out" | grep -q '^progress: roll-back ended: every table put back$'; then
  ok "the next call rolled back what was said ($count updates), counted apart"
else
  fail "the next call's roll-back, against '$said'" "$out"
fi
# No count beyond its total (a roll-back counted among the updates), and the
# updates counted to their end.
over=$(printf '%s\n' "$out" | sed -n 's/^progress: \[\(roll-back \)\{0,1\}\([0-9]*\)\/\([0-9]*\)\].*/\2 \3/p' |
  awk '$1 > $2 { print }')
last=$(printf '%s\n' "$out" | grep '^progress: \[[0-9]' | tail -n 1)
if [ -z "$over" ] && printf '%s\n' "$last" | grep -Eq '^progress: \[([0-9]+)/\1\] Update0203 applied$'; then
  ok "progress counts the updates after the roll-back to the end ($last)"
else
  fail "progress counts ($over)" "$out"
fi
stamp "$root/inst" >"$root/inst.stamp"
cmp -s "$root/inst.stamp" "$root/ref.stamp" && ok "the installation ends as after an uninterrupted call" ||
  fail "the installation differs from an uninterrupted call's"
# morv.log: the interrupted call's lines first, then the next call's with
# its recovery.
text=$(tr -d '\r' <"$log")
starts=$(printf '%s\n' "$text" | grep -c "${tab}UpdateDatabaseStructures${tab}installed $version${tab}computer ")
first=$(printf '%s\n' "$text" | grep -n "${tab}Update0092${tab}applied$" | head -n 1 | cut -d: -f1)
recovery=$(printf '%s\n' "$text" | grep -n "${tab}recovery${tab}started${tab}$count update" | cut -d: -f1)
if [ "$starts" = 2 ] && [ -n "$first" ] && [ -n "$recovery" ] && [ "$first" -lt "$recovery" ] &&
   printf '%s\n' "$text" | grep -q "${tab}recovery${tab}ended${tab}every table put back$" &&
   [ "$(printf '%s\n' "$text" | tail -n 1 | cut -f2-)" = "end${tab}succeeded" ]; then
  ok "morv.log keeps the interrupted call and tells the recovery"
else
  fail "morv.log after the interruption" "$text"
fi

# ---- a roll-back step that cannot be done: a folder where the restore
# puts its temporary copy. 2.8.0.0 runs only 0203, which replaces bcpoc.
make_installation stuck 2.8.0.0 8
use_installation stuck
mkdir "$root/stuck/server/data/bcpoc.mdx.tmp"
# failed_step WHAT LINE UPDATE: $rc and $out of a call whose roll-back of
# 0203 could not put bcpoc.mdx back; LINE begins each progress line, UPDATE
# those of the update (both patterns for sed and grep).
failed_step() {
  cause=$(printf '%s\n' "$out" | sed -n "s/^$3Update0203 roll-back step failed: //p")
  if [ "$rc" = 1 ] && [ -n "$cause" ] && [ "$(printf '%s\n' "$out" | grep -cF "$cause")" = 1 ] &&
     printf '%s\n' "$cause" | grep -q '^copying .*bcpoc\.mdx' &&
     ! printf '%s\n' "$out" | grep -q 'Update0203 rolled back' &&
     printf '%s\n' "$out" | grep -q "^$3Update0203 not rolled back: 1 step failed\$" &&
     printf '%s\n' "$out" | grep -q "^$2roll-back ended: 1 step failed, kept in the journal\$" &&
     printf '%s\n' "$out" | grep -q '^  1 roll-back step could not be done (each above, with its cause)$'; then
    ok "$1: a failed roll-back step, its cause once, a summary, nothing called rolled back"
  else
    fail "$1: a failed roll-back step" "$out"
  fi
}
call UpdateDatabaseStructures --param 2.8.0.0
failed_step morvhost 'progress: ' 'progress: \[roll-back 1\/1\] '
# morvrun the same, on another copy.
make_installation stuck2 2.8.0.0 8
use_installation stuck2
mkdir "$root/stuck2/server/data/bcpoc.mdx.tmp"
run_tool "$morvrun" update --param 2.8.0.0 >"$root/out" 2>"$root/stderr"
rc=$?
out=$(tr -d '\r' <"$root/out")
failed_step morvrun '' ''

use_installation stuck
rmdir "$root/stuck/server/data/bcpoc.mdx.tmp"
call UpdateDatabaseStructures --param 2.8.0.0
if [ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q '^progress: \[roll-back 1/1\] Update0203 rolled back$' &&
   printf '%s\n' "$out" | grep -q '^progress: \[1/1\] Update0203 applied$'; then
  ok "the next call finishes the roll-back and the update"
else
  fail "the call after the failed roll-back" "$out"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
