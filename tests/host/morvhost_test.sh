#!/bin/sh
# Drives the real library through morvhost, as the installer would: the
# registry settings, the installed version (parameter text or the version
# resource of TAVIK32.EXE in the server directory) and what reaches MORV_ERR.
#
# Usage: morvhost_test.sh native|wine MORVHOST DLL WINE_RUN VERSIONED_EXE NOVERSION_EXE SCRATCH
#
# DLL "-" lets morvhost find the library itself (Windows: beside it).
#
# wine: morvhost.exe under the build's Wine prefix; native: morvhost with
# libmorv.so. The registry settings and the call come from
# tests/support/morvhost_env.sh; each run removes its values at the end.
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 7 7 "$@"
mode=$1 host=$2 dll=$3 run=$4 versioned=$5 noversion=$6 scratch=$7
. "$(dirname "$0")/../support/morvhost_env.sh"

# check WHAT RESULT MORV_ERR VARIABLES: the last call's result line, MORV_ERR
# and variable count.
check() {
  what=$1
  got_result=$(line result) got_err=$(line MORV_ERR) got_count=$(line variables)
  want_rc=0
  [ "$2" = 0 ] || want_rc=1
  if [ "$got_result" != "$2" ] || [ "$got_err" != "$3" ] || [ "$got_count" != "$4" ] ||
     [ "$rc" != "$want_rc" ]; then
    echo "FAIL: $what"
    echo "  want: result $2, MORV_ERR '$3', variables $4"
    echo "  got:  result '$got_result', MORV_ERR '$got_err', variables '$got_count', exit $rc"
    sed 's/^/  stderr: /' "$root/stderr"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

no_dirs='Unable to locate (or create) critical directories.'
no_version='Unable to determine (or invalid) TAVIK32.EXE version number.'
stub='Update driver not available.'

# ---- no registry settings at all
clear_registry
call UpdateDatabaseStructures
check "no settings: update" -1 "$no_dirs" 1
call BackupRevenueCodeChargeData
check "no settings: backup wraps the text" -1 \
  "Error backing up Revenue Code charge data [$no_dirs]" 1

# ---- an installation: the server directory derived from the data directory
mkdir -p "$root/srv/data" "$root/local"
set_registry DataDirectory "$(winpath "$root/srv/data")"
set_registry InstallDirectory "$(winpath "$root/local")"

call UpdateDatabaseStructures --param '2..0.300'
check "invalid parameter text" -1 "$no_version" 1
for d in private update update/backup; do
  [ -d "$root/local/$d" ] || { echo "FAIL: working directory $d not created"; failures=$((failures + 1)); }
done

call UpdateDatabaseStructures
check "no parameter, no TAVIK32.EXE" -1 "$no_version" 1

cp "$noversion" "$root/srv/TAVIK32.EXE"
call UpdateDatabaseStructures --param '   '
check "blank parameter, TAVIK32.EXE without a version resource" -1 "$no_version" 1

# Versions that reach the update driver. Until the driver is built its stand-in
# fails every run; then only "reached the driver" can be checked.
driver_expect() {  # WHAT RESULT MORV_ERR VARIABLES [VARIABLES_WITH_STAND_IN]
  if [ "$(line MORV_ERR)" = "$stub" ]; then
    check "$1 (driver stand-in)" -1 "$stub" "${5:-$4}"
  else
    check "$1" "$2" "$3" "$4"
  fi
}

# says WHAT LINE: the last call printed LINE (what the version table
# answered, which its result alone does not tell).
says() {
  if printf '%s\n' "$out" | grep -qxF -- "$2"; then
    echo "ok: $1"
  else
    echo "FAIL: $1: no line '$2' in:"; printf '%s\n' "$out" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}
call UpdateDatabaseStructures --param ' 3.5.0.0 '
driver_expect "parameter 3.5.0.0: nothing to run" 0 "(not set)" 0 1
says "3.5.0.0 said to need no update" "version table: 3.5.0.0 needs no update; the call runs none"
call UpdateDatabaseStructures --param '2.10.0.0'
driver_expect "parameter 2.10.0.0: no table entry" -1 \
  'Invalid TAVIK32.EXE version number [2.10.0.0].' 1
says "2.10.0.0 said to have no entry" \
  "version table: no entry for 2.10.0.0 (morvhost versions lists the versions it knows)"

cp "$versioned" "$root/srv/TAVIK32.EXE"
call UpdateDatabaseStructures
driver_expect "file version of TAVIK32.EXE, not its product version" -1 \
  'Invalid TAVIK32.EXE version number [2.10.0.0].' 1
call UpdateDatabaseStructures --param '2.45.0'
check "invalid parameter text wins over TAVIK32.EXE" -1 "$no_version" 1

# ---- MORV_ERR appended once, then overwritten in its slot
call UpdateDatabaseStructures --param '2..0.300' --repeat 2
first=$(printf '%s\n' "$out" | sed -n '1,/^-- call 2/p')
[ "$(printf '%s\n' "$first" | grep -m1 '^variables: ')" = "variables: 1" ] ||
  { echo "FAIL: first failing call did not append MORV_ERR"; failures=$((failures + 1)); }
out=$(printf '%s\n' "$out" | sed -n '/^-- call 2/,$p')
check "second failing call overwrites MORV_ERR" -1 "$no_version" 1

call ReindexAllDatabaseFiles --var OTHER=kept --var MORV_ERR=earlier --repeat 2
out=$(printf '%s\n' "$out" | sed -n '/^-- call 2/,$p')
got=$(line MORV_ERR)
[ "$(line variables)" = 2 ] && [ -n "$got" ] && [ "$got" != earlier ] &&
  printf '%s\n' "$out" | grep -q '^  %OTHER%=kept$' &&
  echo "ok: failing reindex overwrites an existing MORV_ERR" ||
  { echo "FAIL: reindex MORV_ERR: $out"; failures=$((failures + 1)); }

call UpdateDatabaseStructures --param '3.5.0.0' --var MORV_ERR=earlier
driver_expect "success leaves an earlier MORV_ERR alone" 0 earlier 1

# ---- a failed update: its cause under MORV_ERR, read from the run log.
# 3.1.0.0 runs only 0203, which finds no bcpoc and no clone folder.
call UpdateDatabaseStructures --param '3.1.0.0'
driver_expect "update without its clone folder" -1 'Update0203- Unable to copy clone table files.' 1
clone=$(winpath "$root/srv/update/clone/updt0073/bcpoc.dbf")
cause=$(printf '%s\n' "$out" | sed -n '/^MORV_ERR: /{n;p;}')
case "$cause" in
  "  cause: copying $clone to "*NotFound*) echo "ok: the cause is printed under MORV_ERR" ;;
  *) echo "FAIL: cause under MORV_ERR: '$cause'"; failures=$((failures + 1)) ;;
esac
log="$root/local/update/backup/morv.log"
tab=$(printf '\t')
if tr -d '\r' <"$log" 2>/dev/null |
   grep -qF "${tab}Update0203${tab}failed${tab}Update0203- Unable to copy clone table files.${tab}cause: copying $clone to "; then
  echo "ok: morv.log holds the failure and its cause"
else
  echo "FAIL: morv.log:"; sed 's/^/  /' "$log" 2>&1; failures=$((failures + 1))
fi

# ---- a server directory that does not exist
set_registry ServerDirectory "$(winpath "$root/nowhere")"
call UpdateDatabaseStructures --param '3.5.0.0'
check "missing server directory" -1 "$no_dirs" 1

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
