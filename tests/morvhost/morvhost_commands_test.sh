#!/bin/sh
# The morvhost commands for the people who run updates, through the real
# library (libmorv.so natively, morv.dll under Wine) and a generated
# installation whose version comes from its TAVIK32.EXE:
#   plan: the updates it lists are those the call then applies, in the same
#         order as the call's progress lines; it changes no file (bytes and
#         times); --json is valid JSON saying the same;
#   the update call shows its progress, and a second plan finds nothing to do;
#   the maintenance exports say what they did;
#   verify: clean is exit 0; a planted lying header is found on its table,
#         and --repair --yes mends it through the library's reindex, as it
#         rebuilds an index that is empty or cut short from the tags known
#         for its table;
#   a failed call shows its cause: the dump line the restore refuses, the
#         setting whose directory is missing.
#
# Usage: morvhost_commands_test.sh native|wine MORVHOST DLL WINE_RUN MKINSTALL SCRATCH
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 6 6 "$@"
mode=$1 host=$2 dll=$3 run=$4 mkinstall=$5 scratch=$6
. "$(dirname "$0")/../support/morvhost_env.sh"

# run_host ARGS: morvhost with its arguments as they are (the commands take
# no --dll); $out and $rc as `call` sets them.
run_host() {
  run_tool "$host" "$@" >"$root/out" 2>"$root/stderr"
  rc=$?
  out=$(tr -d '\r' <"$root/out")
}

# Names, sizes and write times (to the nanosecond) and contents of every file.
tree_state() {
  (cd "$root/inst" && find . -type f | sort | while IFS= read -r f; do
    printf '%s %s\n' "$(stat -c '%n %s %y' "$f")" "$(md5sum <"$f" | cut -d' ' -f1)"
  done)
}

make_installation inst 2.16.0.100 60
use_installation inst
inst=$(winpath "$root/inst")

# ---- plan, changing nothing
before=$(tree_state)
run_host plan
plan_out=$out
after=$(tree_state)
if [ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q '^installed version: 2.16.0.100 (from the version resource of .*TAVIK32.EXE)$' &&
   printf '%s\n' "$out" | grep -q '^version table: run from update 0177$'; then
  ok "plan reads the version from TAVIK32.EXE"
else
  fail "plan reads the version from TAVIK32.EXE (exit $rc)" "$out"
fi
[ "$before" = "$after" ] && ok "plan changes no file" ||
  fail "plan changes no file" "$(printf '%s\n' "$before" >"$root/b"; printf '%s\n' "$after" >"$root/a"; diff "$root/b" "$root/a")"
planned=$(printf '%s\n' "$plan_out" | sed -n 's/^  \([0-9][0-9][0-9][0-9]\)  needed .*/\1/p' | tr '\n' ' ')
[ -n "$planned" ] || fail "plan lists needed updates" "$plan_out"

run_host plan --json
json=$(printf '%s\n' "$out" | perl -MJSON::PP -e '
  local $/; my $j = decode_json(<STDIN>);
  print join(" ", map { $_->{update} } grep { $_->{outcome} eq "needed" } @{$j->{updates}}),
        " ", ($j->{call_succeeds} ? "succeeds" : "fails");' 2>&1)
[ "$json" = "${planned}succeeds" ] && ok "plan --json says the same" ||
  fail "plan --json says the same" "text: $planned
json: $json"

# ---- the update, with its progress, in the order the plan gave
call UpdateDatabaseStructures
progressed=$(printf '%s\n' "$out" | sed -n 's/^progress: \[[0-9]*\/[0-9]*\] Update\([0-9]*\) applied$/\1/p' | tr '\n' ' ')
if [ "$(line result)" = 0 ] && [ "$progressed" = "$planned" ]; then
  ok "the call applies what the plan listed, and its progress shows each in order"
else
  fail "the call applies what the plan listed, in order" "plan: $planned
progress: $progressed
$out"
fi
run_host plan
printf '%s\n' "$out" | grep -q '^updates needed: 0 ' && ok "a plan after the call finds nothing to do" ||
  fail "a plan after the call finds nothing to do" "$out"

# A second call has nothing to do: no progress, and the last call's log is
# not taken for this one's.
call UpdateDatabaseStructures
[ "$(line result)" = 0 ] && ! printf '%s\n' "$out" | grep -q '^progress:' &&
  ok "a second call shows no progress of the first" ||
  fail "a second call shows no progress of the first" "$out"

# ---- the maintenance exports say what they did
call ReindexAllDatabaseFiles
reindexed=$(line "tables reindexed")
tables=$(find "$root/inst/server/data" -iname '*.dbf' | wc -l)
# Every table but utilmast, which has no index.
[ "$(line result)" = 0 ] && [ "$reindexed" = $((tables - 1)) ] &&
  printf '%s\n' "$out" | grep -q '^  skipped (no index): .*UTILMAST.DBF$' &&
  ok "reindex tells the tables it reindexed" ||
  fail "reindex tells the tables it reindexed ($tables tables)" "$out"
call BackupRevenueCodeChargeData
dump_lines=$(tr -d '\r' <"$root/inst/local/private/revupdmp.txt" | wc -l)
printf '%s\n' "$out" | grep -q "^charges backed up: $dump_lines to .*revupdmp.txt$" &&
  ok "backup tells the charges and the dump" || fail "backup tells the charges and the dump" "$out"
call RestoreRevenueCodeChargeData
printf '%s\n' "$out" | grep -q '^charges restored: \([0-9]*\) of \1$' &&
  ok "restore tells the charges restored" || fail "restore tells the charges restored" "$out"

# ---- verify, and the repair through the library
run_host verify
[ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q ': all is well$' && ok "verify of a clean installation" ||
  fail "verify of a clean installation (exit $rc)" "$out"
# The header of submit claims three records more than the file holds.
perl -e 'open my $f, "+<", $ARGV[0] or die; binmode $f; seek $f, 4, 0; read $f, my $b, 4;
  seek $f, 4, 0; print $f pack("V", unpack("V", $b) + 3); close $f' "$root/inst/server/data/submit.dbf"
run_host verify
[ "$rc" = 1 ] && printf '%s\n' "$out" | grep -q '[\\]SUBMIT.DBF: header: the header says' &&
  ok "verify finds a lying header on its table" || fail "verify finds a lying header (exit $rc)" "$out"
run_host verify --repair --yes
after_repair=$(printf '%s\n' "$out" | sed -n '/^-- verify after the reindex/,$p')
[ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q '^    header repaired: the header says' &&
  printf '%s\n' "$after_repair" | grep -q ': all is well$' &&
  ok "verify --repair --yes mends it through the reindex" ||
  fail "verify --repair --yes mends it (exit $rc)" "$out"

# An empty index and one cut short: rebuilt from the tags known for the
# table, through the library's reindex.
: >"$root/inst/server/data/revcode.mdx"
head -c 1000 "$root/inst/server/data/patient.mdx" >"$root/patient.mdx" &&
  mv "$root/patient.mdx" "$root/inst/server/data/patient.mdx"
run_host verify
[ "$rc" = 1 ] && printf '%s\n' "$out" | grep -q '[\\]REVCODE.MDX: cannot be read: .*the reindex rebuilds it' &&
  printf '%s\n' "$out" | grep -q '[\\]PATIENT.MDX: cannot be read: .*the reindex rebuilds it' &&
  ok "verify finds the indexes it cannot read" || fail "verify finds the indexes (exit $rc)" "$out"
run_host verify --repair --yes
after_repair=$(printf '%s\n' "$out" | sed -n '/^-- verify after the reindex/,$p')
[ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q '^    index rebuilt from the tags known for the table' &&
  printf '%s\n' "$after_repair" | grep -q ': all is well$' &&
  ok "verify --repair --yes rebuilds them" || fail "verify --repair --yes rebuilds them (exit $rc)" "$out"

# ---- causes under MORV_ERR
printf '0450|12,50\r\n' >"$root/inst/local/private/revupdmp.txt"
call RestoreRevenueCodeChargeData
printf '%s\n' "$out" | grep -q '^  cause: .*revupdmp.txt line 1: the charge "12,50" is not a number' &&
  ok "a refused dump line is named under MORV_ERR" || fail "a refused dump line is named" "$out"
set_registry DataDirectory "$inst\\server\\gone\\"
call UpdateDatabaseStructures
printf '%s\n' "$out" | grep -q '^  cause: DataDirectory .*gone.* (from registry value .*DataDirectory): it does not exist$' &&
  ok "a missing data directory is named under MORV_ERR" || fail "a missing data directory is named" "$out"
run_host plan
printf '%s\n' "$out" | grep -q '^installation: DataDirectory .*gone.*: it does not exist$' &&
  ok "plan names the missing data directory" || fail "plan names the missing data directory" "$out"
call ReindexAllDatabaseFiles
printf '%s\n' "$out" | grep -q '^stopped before the first table' &&
  ! printf '%s\n' "$out" | grep -q '^stopped at:' &&
  printf '%s\n' "$out" | grep -q '^  cause: DataDirectory .*gone' &&
  ok "a reindex that reached no table names none" || fail "a reindex that reached no table names none" "$out"
set_registry DataDirectory "$inst\\server\\data\\"

echo "$failures failures"
[ "$failures" = 0 ]
