#!/bin/sh
# Reads and writes tables against an independent reader, Perl's XBase module:
#  1. every sample table of the fixtures folder, dumped by xbtool, must hold
#     the values Perl reads (dbase_8c.dbf, a dBASE 7 table, must be refused
#     with a message naming its version byte);
#  2. a table we create and fill with every field type and memo texts must
#     read back the same through Perl;
#  3. a dBASE III table with memo written by Perl must read the same through
#     us;
#  4. records with memo texts we append to that table must read the same
#     through Perl;
#  5. the same both ways for a dBASE IV table with memo as Perl writes it,
#     with the version byte 0x84, which stays as it was.
# Usage: run_compat.sh XBTOOL FIXTURES_DIR WORK_DIR TEST_SOURCE_DIR
#
# Environment: MORV_REQUIRE_COMPAT set (CI) makes a missing Perl XBase module
# or missing sample tables a failure, not a skip.
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 4 4 "$@"
xbtool=$1 fixtures=$2 work=$3 here=$4
. "$(dirname "$0")/../support/compat_require.sh"
require_compat XBase "$fixtures"
fail=0
rm -rf "$work" && mkdir -p "$work" || exit 1
cp -R "$fixtures" "$work/fixtures" && chmod -R u+w "$work/fixtures" || exit 1

compare() {  # TABLE CSV [ignore pattern]
  out=$(perl "$here/compare.pl" "$1" "$2")
  if [ -n "${3:-}" ]; then out=$(printf '%s\n' "$out" | grep -v -- "$3"); fi
  if [ -n "$out" ]; then printf '%s\n' "$out"; fail=1; fi
}

# 1. sample tables
find "$work/fixtures" -type f \( -name '*.dbf' -o -name '*.DBF' \) | sort > "$work/tables"
count=0
while read -r t; do
  base=$(basename "$t")
  csv="$work/$(echo "$t" | tr '/' '_').csv"
  if [ "$base" = dbase_8c.dbf ]; then
    if "$xbtool" dump "$t" "$csv" 2> "$work/err"; then
      echo "FAIL: $t (dBASE 7) was not refused"; fail=1
    elif ! grep -q "0x8C" "$work/err"; then
      echo "FAIL: refusal of $t does not name the version byte:"; cat "$work/err"; fail=1
    fi
    continue
  fi
  if ! "$xbtool" dump "$t" "$csv"; then echo "FAIL: cannot dump $t"; fail=1; continue; fi
  # Perl looks for the memo file as ".dbt" or ".DBT" only.
  for m in "${t%.*}".[Dd][Bb][Tt]; do
    [ -f "$m" ] && [ ! -f "${t%.*}.dbt" ] && cp "$m" "${t%.*}.dbt"
  done
  # Perl's XBase misses a dBASE III terminator 0x1A 0x1A that straddles two
  # blocks (this table's record 3383) and returns another memo's text.
  compare "$t" "$csv" "INNAKLKVT20180904.dbf: record 3383 field REASON"
  count=$((count + 1))
done < "$work/tables"
[ "$count" -ge 30 ] || { echo "FAIL: only $count sample tables compared"; fail=1; }

# 2. we write, Perl reads
perl -e '
  my $long = join("", map { sprintf("line %05d of a long memo, with commas, \"\"quotes\"\"\r\n", $_) } 1..3000);
  print "DELETED,NAME,AMOUNT,COUNT,RATE,BORN,OK,NOTE\r\n";
  print ",Ann,12.5,3,0.0001,19991231,T,short memo\r\n";
  print ",\"Bob, Jr.\",-0.75,-42,-3.25,20000229,F,\"$long\"\r\n";
  print "*,deleted,1,1,1,20261222,T,gone\r\n";
  print ",blank values,,,,,,\r\n";
  print ",\"Eve \"\"the\"\" 2nd\",99999.99,999999,12345.6789,18991231,Y,\"memo\nwith a newline\"\r\n";
' > "$work/input.csv"
"$xbtool" create "$work/ours.dbf" "$here/roundtrip.schema" > /dev/null || fail=1
"$xbtool" load "$work/ours.dbf" "$work/input.csv" > /dev/null || fail=1
"$xbtool" dump "$work/ours.dbf" "$work/ours.csv" || fail=1
compare "$work/ours.dbf" "$work/ours.csv"
perl -e '
  local $/; open(A, "<", $ARGV[0]); open(B, "<", $ARGV[1]); my ($a, $b) = (<A>, <B>);
  # dump writes numbers with the field decimals, and logicals as stored
  $a =~ s/,12\.5,3,0\.0001,/,12.50,3,0.0001,/; $a =~ s/,-3\.25,/,-3.2500,/;
  $a =~ s/,1,1,1,/,1.00,1,1.0000,/; $a =~ s/,-0\.75,/,-0.75,/;
  exit($a eq $b ? 0 : 1);' "$work/input.csv" "$work/ours.csv" ||
  { echo "FAIL: values written and read back differ (see $work/input.csv, $work/ours.csv)"; fail=1; }
"$xbtool" struct "$work/ours.dbf" | grep -q "version 0x8B" || { echo "FAIL: not a 0x8B table"; fail=1; }

# 3. Perl writes dBASE III with memo, we read
perl "$here/perl_write.pl" "$work" || fail=1
"$xbtool" struct "$work/perl3.dbf" | grep -q "version 0x83" || { echo "FAIL: Perl table is not 0x83"; fail=1; }
"$xbtool" dump "$work/perl3.dbf" "$work/perl3.csv" || fail=1
compare "$work/perl3.dbf" "$work/perl3.csv"
grep -q '^\*,"""quoted""",' "$work/perl3.csv" || { echo "FAIL: deleted record of Perl's table"; fail=1; }

# 4. we append to Perl's dBASE III table (memo texts in its layout), Perl reads
cp "$work/perl3.dbf" "$work/perl3w.dbf" && cp "$work/perl3.dbt" "$work/perl3w.dbt" || fail=1
perl -e '
  print "DELETED,NAME,AMOUNT,COUNT,BORN,OK,NOTE\r\n";
  print ",Added,-3.5,7,20261222,T,\"appended memo\r\nof two lines\"\r\n";
  print ",Long,1,1,20261222,F,", "m" x 1500, "\r\n";
  print "*,Gone,2,2,20261222,T,deleted one\r\n";
' > "$work/perl3w.csv"
"$xbtool" load "$work/perl3w.dbf" "$work/perl3w.csv" > /dev/null || fail=1
"$xbtool" struct "$work/perl3w.dbf" | grep -q "version 0x83" || { echo "FAIL: appended table is not 0x83"; fail=1; }
"$xbtool" dump "$work/perl3w.dbf" "$work/perl3w.out.csv" || fail=1
compare "$work/perl3w.dbf" "$work/perl3w.out.csv"
grep -q '^,Long,.*,mmmm' "$work/perl3w.out.csv" || { echo "FAIL: appended memo of Perl's table"; fail=1; }

# 5. Perl's dBASE IV table with memo (0x84): we read it, append, Perl reads
"$xbtool" struct "$work/perl4.dbf" > "$work/perl4.struct" || fail=1
grep -q "version 0x84" "$work/perl4.struct" && grep -q "memo dBASE IV" "$work/perl4.struct" ||
  { echo "FAIL: Perl's 0x84 table is not read as dBASE IV with memo"; cat "$work/perl4.struct"; fail=1; }
"$xbtool" dump "$work/perl4.dbf" "$work/perl4.csv" || fail=1
compare "$work/perl4.dbf" "$work/perl4.csv"
"$xbtool" load "$work/perl4.dbf" "$work/perl3w.csv" > /dev/null || fail=1
"$xbtool" struct "$work/perl4.dbf" | grep -q "version 0x84" || { echo "FAIL: appended 0x84 table changed its version byte"; fail=1; }
"$xbtool" dump "$work/perl4.dbf" "$work/perl4w.csv" || fail=1
compare "$work/perl4.dbf" "$work/perl4w.csv"
grep -q '^,Long,.*,mmmm' "$work/perl4w.csv" || { echo "FAIL: appended memo of Perl's 0x84 table"; fail=1; }

[ "$fail" -eq 0 ] && echo "compatibility with Perl's XBase: OK ($count sample tables)"
exit "$fail"
