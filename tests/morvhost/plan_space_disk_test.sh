#!/bin/sh
# The plan's disk space on a real disk of its size: a tmpfs holding the
# whole installation, sized so that its free room is what `morvhost plan`
# asks ("needed_bytes"), rounded up to the disk's page; the update call
# through the real library (libmorv.so natively, morv.dll under Wine) then
# finishes. With one page less free, the call is refused by its first
# update with "Not enough free disk space" before it copies anything: every
# file as it was but the call's log and lock. The installation has the
# folders every call makes for itself (private\, update\backup\).
#
# Mounting needs root; without it (or where the system refuses the mount)
# the test is skipped (exit 77).
#
# Usage: plan_space_disk_test.sh native|wine MORVHOST DLL WINE_RUN MKINSTALL SCRATCH [CLAIMS]
# (CLAIMS 200; larger ones by hand, as in bench/README.md, "space")
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 6 7 "$@"
mode=$1 host=$2 dll=$3 run=$4 mkinstall=$5 scratch=$6 claims=${7:-200}
# A disk left mounted by a run cut short goes before the scratch folder.
[ -d "$scratch/disk" ] && umount "$scratch/disk" 2>/dev/null
. "$(dirname "$0")/../support/morvhost_env.sh"
disk=$root/disk
mkdir -p "$disk"
# Room for the installation and the whole call at the start.
big=$(( 64 + claims / 50 ))m
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=$big morv-space "$disk" 2>"$root/mount.err"; then
  echo "skipped: no tmpfs can be mounted here (root: $(id -u)): $(cat "$root/mount.err" 2>/dev/null)"
  exit 77
fi
trap 'umount "$disk" 2>/dev/null; clear_registry' EXIT

version=1.65.0.100
if ! run_tool "$mkinstall" --root "$(winpath "$root/pristine")" --app-version $version \
     --claims "$claims" --archives 3 --no-registry >"$root/mkinstall.out" 2>&1; then
  fail "installation written" "$(cat "$root/mkinstall.out")"
  exit 1
fi
# The folders every call makes for itself before it looks at its space, as
# an installation called before has them: the plan counts a cluster for
# each one missing, which the call has made by its check.
mkdir -p "$root/pristine/local/private" "$root/pristine/local/update/backup"
set_registry ServerDirectory "$(winpath "$disk/inst")\\server\\"
set_registry DataDirectory "$(winpath "$disk/inst")\\server\\data\\"
set_registry InstallDirectory "$(winpath "$disk/inst")\\local\\"

page=$(stat -f -c %S "$disk")
used() { echo $(( ($(stat -f -c %b "$disk") - $(stat -f -c %f "$disk")) * page )); }
free() { echo $(( $(stat -f -c %a "$disk") * page )); }
# Size, checksum and name of every file of the installation but the call's
# log and lock.
stamp() { (cd "$disk/inst" && find . -type f ! -name morv.lck ! -name morv.log | sort | xargs cksum); }

# try WHAT SHORT: a fresh copy of the installation on the disk, the disk
# resized to leave the plan's figure free less SHORT pages, and the call.
try() {
  rm -rf "$disk/inst"
  mount -o remount,size=$big "$disk"
  cp -a "$root/pristine" "$disk/inst"
  run_tool "$host" plan --param $version --json >"$root/out" 2>"$root/stderr"
  rc=$?
  out=$(tr -d '\r' <"$root/out")
  needed=$(printf '%s\n' "$out" | sed -n 's/^ *"needed_bytes": \([0-9]*\).*/\1/p')
  if [ "$rc" != 0 ] || [ "$(printf '%s\n' "$needed" | grep -c .)" != 1 ] || [ "$needed" = 0 ]; then
    fail "$1: the plan names one drive and what it needs (exit $rc)" "$out"
    return 1
  fi
  pages=$(( (needed + page - 1) / page - $2 ))
  mount -o remount,size=$(( $(used) + pages * page )) "$disk"
  room=$(free)
  if [ "$room" != $((pages * page)) ]; then
    fail "$1: the disk resized to leave $((pages * page)) bytes free (it has $room)"
    return 1
  fi
  stamp >"$root/before"
  call UpdateDatabaseStructures --param $version
}

try exactly 0 &&
  if [ "$rc" = 0 ] && [ "$(line result)" = 0 ]; then
    ok "the plan's figure free ($needed bytes, $room on the disk): the call finishes"
  else
    fail "the plan's figure free ($needed bytes, $room on the disk): the call finishes (exit $rc)" "$out"
  fi

try "one page less" 1 &&
  if [ "$(line result)" != 0 ] && printf '%s\n' "$out" | grep -q 'Not enough free disk space: ' &&
     stamp | cmp -s - "$root/before"; then
    ok "one page less than the plan's figure free ($room of $needed bytes): refused up front, every file as it was"
  else
    fail "one page less than the plan's figure free ($room of $needed bytes): refused up front, every file as it was (exit $rc)" \
      "$out$(stamp | diff "$root/before" - | head -n 5)"
  fi

[ "$failures" = 0 ]
