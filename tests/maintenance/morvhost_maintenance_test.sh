#!/bin/sh
# The maintenance exports through the real library and morvhost: the reindex
# of live and archive tables, then the revenue charge backup, a replacement
# revcode and the restore into it.
#
# Usage: morvhost_maintenance_test.sh native|wine MORVHOST DLL WINE_RUN FIXTURE SCRATCH
#
# DLL "-" lets morvhost find the library itself. The registry settings and
# the call come from tests/support/morvhost_env.sh.
#
# Environment: MORV_REQUIRE_COMPAT set (CI) makes a missing Perl XBase module
# a failure, where the independent reads are otherwise left out.
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 6 6 "$@"
mode=$1 host=$2 dll=$3 run=$4 fixture=$5 scratch=$6
. "$(dirname "$0")/../support/morvhost_env.sh"

# Perl's XBase reads our files back as an independent reader; without it
# those checks are left out, except where MORV_REQUIRE_COMPAT is set (CI).
compat_missing() {
  if [ -n "${MORV_REQUIRE_COMPAT:-}" ]; then
    echo "FAIL: Perl's XBase module is not installed (MORV_REQUIRE_COMPAT is set)"
    failures=$((failures + 1))
  else
    echo "note: Perl's XBase module is not installed; independent reads skipped"
  fi
}

check() {
  got_result=$(line result) got_err=$(line MORV_ERR)
  if [ "$got_result" != "$2" ] || [ "$got_err" != "$3" ]; then
    printf 'FAIL: %s\n  want: result %s, MORV_ERR %s\n' "$1" "$2" "$3"
    printf '  got:  result %s, MORV_ERR %s, exit %s\n' "$got_result" "$got_err" "$rc"
    sed 's/^/  stderr: /' "$root/stderr"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

expect() {  # WHAT COMMAND...: the command must succeed
  what=$1
  shift
  if "$@" >"$root/tool.out" 2>&1; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    sed 's/^/  /' "$root/tool.out"
    failures=$((failures + 1))
  fi
}

data=$root/srv/data
mkdir -p "$data" "$root/local"
wdata="$(winpath "$data")\\"
set_registry DataDirectory "$(winpath "$data")"
set_registry InstallDirectory "$(winpath "$root/local")"
expect "installation made" run_tool "$fixture" install "$wdata" "$(winpath "$root/local")\\"

# ---- reindex: live tables and both archive folders
call ReindexAllDatabaseFiles
check "reindex of live and archive tables" 0 "(not set)"
expect "live table rebuilt" run_tool "$fixture" finds "$wdata" submit S3
expect "archive table under a long folder name rebuilt" \
  run_tool "$fixture" finds "$wdata"'archub92\Old claim archive\' bcclaim B2
expect "archive table rebuilt" run_tool "$fixture" finds "$wdata"'arch1500\A2019\' bsclaim C2

# (a rebuilt index may carry the letter case the library gave its name)
# An independent reader (Perl's XBase) walks the rebuilt index in key order.
if perl -MXBase -e 1 2>/dev/null; then
  walked=$(perl -MXBase -e '
    my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
    my $c = $t->prepare_select_with_index([$ARGV[1], "BY_CODE"], "CODE") or die $t->errstr;
    my @codes; while (my @r = $c->fetch) { push @codes, @r } print "@codes\n";' \
    "$data/submit.dbf" "$(ls "$data"/submit.[mM][dD][xX] "$data"/SUBMIT.[mM][dD][xX] 2>/dev/null | head -1)")
  [ "$walked" = "S1 S2 S3" ] && echo "ok: rebuilt index read by Perl XBase" ||
    { echo "FAIL: Perl XBase walk of the rebuilt index: '$walked'"; failures=$((failures + 1)); }
else
  compat_missing
fi

rm "$data"/arch1500/A2019/bsclaim.[mM][dD][xX]
call ReindexAllDatabaseFiles
check "archive table without index" -1 \
  "Unable to locate claim archive index file: ${wdata}arch1500\\A2019\\bsclaim.MDX"
# (the message goes on after CR LF; morvhost prints it on the next line)
printf '%s\n' "$out" | grep -q '^The claim archive is corrupt and will require manual repair or removal\.$' &&
  echo "ok: second line of the archive message" ||
  { echo "FAIL: second line of the archive message: $out"; failures=$((failures + 1)); }
rm -r "$data/arch1500"

# ---- revenue charges: backup, replacement table, restore
call BackupRevenueCodeChargeData
check "backup" 0 "(not set)"
printf '0250|-12.25\r\n0360|1000\r\n0450|125.5\r\n' >"$root/want.txt"
if cmp -s "$root/want.txt" "$root/local/private/revupdmp.txt"; then
  echo "ok: dump contents"
else
  echo "FAIL: dump contents"; od -c "$root/local/private/revupdmp.txt" | sed 's/^/  /'
  failures=$((failures + 1))
fi

expect "replacement revcode made" run_tool "$fixture" new-revcode "$wdata"
call RestoreRevenueCodeChargeData
check "restore" 0 "(not set)"
run_tool "$fixture" charges "$wdata" | tr -d '\r' >"$root/charges.txt"
printf '0250=-12.25\n0360=1000\n0450=125.5\n0900=0\n' >"$root/want-charges.txt"
if cmp -s "$root/want-charges.txt" "$root/charges.txt"; then
  echo "ok: charges restored"
else
  echo "FAIL: charges restored"; sed 's/^/  /' "$root/charges.txt"; failures=$((failures + 1))
fi

if perl -MXBase -e 1 2>/dev/null; then
  read_back=$(perl -MXBase -e '
    my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
      my ($del, $code, $chg) = $t->get_record($i, "REV_CODE", "REV_CHGS"); print "$code=$chg;" }' \
    "$data/revcode.dbf")
  [ "$read_back" = "0250=-12.25;0360=1000;0450=125.5;0900=0;" ] &&
    echo "ok: restored charges read by Perl XBase" ||
    { echo "FAIL: Perl XBase read of revcode: '$read_back'"; failures=$((failures + 1)); }
fi

rm "$data"/revcode.[mM][dD][xX]
call BackupRevenueCodeChargeData
check "backup without the index" -1 \
  "Error backing up Revenue Code charge data [Unable to open Revenue Codes reference file.]"
[ ! -e "$root/local/private/revupdmp.txt" ] && echo "ok: failed backup leaves no dump" ||
  { echo "FAIL: failed backup left a dump"; failures=$((failures + 1)); }
call RestoreRevenueCodeChargeData
check "restore without a dump" 0 "(not set)"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
