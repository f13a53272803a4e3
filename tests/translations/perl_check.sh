#!/bin/sh
# The tables two translations wrote, read by an independent reader (Perl's
# XBase module): the memo texts of update 0165 and the side-table rows of
# update 0169 must read the same as through our engine, and hold the values
# their tests expect.
# Usage: perl_check.sh ATTACHMENTS_TEST LINE_SUPPLEMENTS_TEST XBTOOL COMPARE_PL WORK_DIR
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 5 5 "$@"
attachments=$1 lines=$2 xbtool=$3 compare=$4 work=$5
fail=0
rm -rf "$work" && mkdir -p "$work" || exit 1

run() {  # TEST_PROGRAM FILTER: leaves the test's tables below $work
  MORV_TEST_TMP=$work "$1" --gtest_filter="$2" > "$work/gtest.log" 2>&1 ||
    { echo "FAIL: $2"; cat "$work/gtest.log"; fail=1; }
}
check() {  # DIR TABLE EXPECTED_TEXT...: Perl reads what xbtool reads; texts present
  dir=$1 table=$2; shift 2
  csv="$work/$table.csv"
  "$xbtool" dump "$dir/$table.dbf" "$csv" || { echo "FAIL: cannot dump $table"; fail=1; return; }
  out=$(perl "$compare" "$dir/$table.dbf" "$csv")
  [ -z "$out" ] || { echo "FAIL: $table read by Perl differs:"; echo "$out"; fail=1; }
  for text in "$@"; do
    grep -q -- "$text" "$csv" || { echo "FAIL: $table lacks $text"; fail=1; }
  done
}

run "$attachments" Attachments.EachLineGetsTheFirstNarrativesOfItsClaimAndLine
check "$work/translations/Attachments.EachLineGetsTheFirstNarrativesOfItsClaimAndLine/new" \
  bsattach "FIRST LINE SECOND,,TAB HERE X" ",ONLY SECOND," "CLAIM 200"
run "$lines" LineSupplements.EachLineGetsTheRowsItDoesNotHaveYet
dir="$work/translations/LineSupplements.EachLineGetsTheRowsItDoesNotHaveYet/new"
check "$dir" bsrecrn "53,NKL,0,1,3,NTE,,,ADD,THREE" "53,NKL,0,2,3,K3,,,K3,NNNN"
check "$dir" bsrecnm "50,PSSL,0,1,0,QB,1,SMITH,JOHN,ALBERT BAR"
check "$dir" bsrecid "54,MSCL,0,2,2,R2B"
check "$dir" bscob "55,CL,2,1,3,PR,2,,4.00"
[ "$fail" -eq 0 ] && echo "translated tables read by Perl's XBase: OK"
exit "$fail"
