#!/bin/sh
# The .mdx files we write, read by an independent reader (Perl's
# XBase::Index): for every tag the keys and record numbers it walks must be
# ours, in our order. Character, numeric and date tags, descending, unique
# and filtered ones, over a few thousand records (a 100-byte key makes four
# tree levels);
# then the dBASE-made sample index, as Perl and we read it, and as we
# rebuild it.
# The same for an index grown one change at a time through the engine.
# Usage: run_mdx_compat.sh XBTOOL FIXTURES_DIR WORK_DIR TEST_SOURCE_DIR MDX_CHURN
#
# Environment: MORV_REQUIRE_COMPAT set (CI) makes a missing Perl XBase module
# or missing sample tables a failure, not a skip.
set -u
script_root=$(cd "$(dirname "$0")/../../../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 5 5 "$@"
xbtool=$1 fixtures=$2 work=$3 here=$4 churn=$5
. "$(dirname "$0")/../../../support/compat_require.sh"
require_compat XBase::Index "$fixtures"
fail=0
rm -rf "$work" && mkdir -p "$work" || exit 1

same() {  # TABLE TAG
  mdx=$(echo "$1" | sed 's/\.dbf$/.mdx/; s/\.DBF$/.MDX/')
  # xbtool keys: hex key, decoded key, record number; Perl gives no decoding.
  "$xbtool" keys "$1" "$2" > "$work/keys" || { echo "xbtool keys $1 $2 failed"; fail=1; return; }
  cut -f1,3 "$work/keys" > "$work/ours"
  perl "$here/mdx_keys.pl" "$mdx" "$2" > "$work/perl" || { echo "perl failed on $1 $2"; fail=1; return; }
  if ! cmp -s "$work/ours" "$work/perl"; then
    echo "tag $2 of $1: Perl walks other entries"; diff "$work/ours" "$work/perl" | head -5; fail=1
  fi
  [ -s "$work/ours" ] || { echo "tag $2 of $1: no entries"; fail=1; }
}

t="$work/claims.dbf"
printf 'C_CLAIM N 10 0\nC_TYPE C 4\nC_NAME C 12\nC_AMT N 9 2\nC_DATE D\n' > "$work/schema.txt"
"$xbtool" create "$t" "$work/schema.txt" || exit 1
perl "$here/make_rows.pl" 4000 > "$work/rows.csv" || exit 1
"$xbtool" load "$t" "$work/rows.csv" || exit 1
"$xbtool" index "$t" 'BY_TYPE=STR(C_CLAIM,10)+C_TYPE' 'C_CLAIM=C_CLAIM' 'C_AMT=C_AMT' 'C_DATE=C_DATE' \
  'NAME_D=UPPER(C_NAME);DESCENDING' 'NAME_U=C_NAME;UNIQUE' 'LIVE=C_NAME;FOR=.NOT. DELETED()' \
  'WIDE=C_NAME+STR(C_CLAIM,10)+SPACE(78)' || exit 1
for tag in BY_TYPE C_CLAIM C_AMT C_DATE NAME_D NAME_U LIVE WIDE; do same "$t" "$tag"; done
"$xbtool" check "$t" > "$work/check" || { cat "$work/check"; fail=1; }
# Rows loaded into the indexed table go into its tags too.
perl "$here/make_rows.pl" 300 > "$work/more.csv" || exit 1
"$xbtool" load "$t" "$work/more.csv" > /dev/null || fail=1
"$xbtool" check "$t" > "$work/check" || { echo "load left the index behind"; head -3 "$work/check"; fail=1; }
for tag in BY_TYPE NAME_U; do same "$t" "$tag"; done

# Grown by appends, changes, delete marks and recalls, never rebuilt; then
# mostly emptied; then refilled.
for stage in 1 2 3; do
  "$churn" "$work" $stage || { echo "mdx_churn failed"; fail=1; }
  for tag in BY_TYPE C_CLAIM C_AMT C_DATE NAME_D NAME_U NAME_UD WIDE; do same "$work/churn.dbf" "$tag"; done
  "$xbtool" check "$work/churn.dbf" > "$work/check" || { cat "$work/check"; fail=1; }
done

# The dBASE-made sample: Perl and we walk the same; our rebuild keeps it.
cp "$fixtures/idataconnect__jdbfdriver/TEST.DBF" "$fixtures/idataconnect__jdbfdriver/TEST.MDX" "$work/" || exit 1
chmod u+w "$work/TEST.DBF" "$work/TEST.MDX"
for tag in TEST1 TEST2; do same "$work/TEST.DBF" "$tag"; cp "$work/ours" "$work/before.$tag"; done
"$xbtool" reindex "$work/TEST.DBF" || fail=1
for tag in TEST1 TEST2; do
  same "$work/TEST.DBF" "$tag"
  cmp -s "$work/ours" "$work/before.$tag" || { echo "rebuild of TEST.MDX changed tag $tag"; fail=1; }
done
"$xbtool" check "$work/TEST.DBF" > "$work/check" || { cat "$work/check"; fail=1; }
# The checker must see a wrong key: change a record's value behind the index.
perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, 0x62, 0); print $f "X"; close $f' "$work/TEST.DBF"
if "$xbtool" check "$work/TEST.DBF" > "$work/check" 2>&1; then echo "check passed a changed record"; fail=1; fi
grep -q "has no entry" "$work/check" || { echo "check did not name the record"; cat "$work/check"; fail=1; }
[ $fail -eq 0 ] && echo "mdx compatibility: all tags agree"
exit $fail
