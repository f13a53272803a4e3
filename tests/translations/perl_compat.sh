#!/bin/sh
# The rows that updates 0117 and 0153 write, read back by an independent
# reader (Perl's XBase): the live records of the identifier and value-code
# tables, and the order in which XBase::Index walks their tags.
# Usage: perl_compat.sh TRANSLATED_SAMPLE WORK_DIR
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 2 2 "$@"
sample=$1 work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
MORV_TEST_TMP=$work "$sample" >"$work/sample.log" 2>&1 || { cat "$work/sample.log"; exit 1; }
dir="$work/translations/PerlSample.TranslatedTables/new"
fail=0

# rows TABLE FIELD...: the live records, values trimmed, joined by "|".
rows() {
  perl -MXBase -e '
    my ($file, @fields) = @ARGV;
    my $t = XBase->new($file) or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
      my ($deleted, @v) = $t->get_record($i, @fields);
      next if $deleted;
      print join("|", map { my $x = defined $_ ? $_ : ""; $x =~ s/^\s+|\s+$//g; $x } @v), "\n";
    }' "$@"
}
# walk MDX TAG: the record numbers in the order of the tag.
walk() {
  perl -MXBase::Index -e '
    my $i = XBase::Index->new($ARGV[0], "tag" => $ARGV[1]) or die XBase::Index->errstr;
    $i->prepare_select or die $i->errstr;
    while (my ($key, $recno) = $i->fetch) { print "$recno\n"; }' "$@" | tr '\n' ' '
}
expect() {  # WHAT WANT GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"; echo "  want: $2" | sed 's/$/ /'; echo "  got:  $3"; fail=1
  else
    echo "ok: $1"
  fi
}

got=$(rows "$dir/bsrecid.dbf" ID_CLAIM ID_TYPE ID_SEQA ID_SEQB ID_SEQC ID_ID ID_IDTP)
want='471|MSCP||1|1|KEEP|
471|ORDL|0|1|1|X1|34
471|SUPL|0|2|1|A12345|1G
471|SUPL|0|2|2|ABCD12|
1471|REFL|0|1|1|R9|
1471|REFL|0|1|2|AB1234|0B'
expect "identifier rows of 0117" "$want" "$got"
# ID_CLAIM: claim key, type, sequences: 471 MSCP, ORDL, SUPL 2/1, SUPL 2/2, then 1471.
expect "identifier tag order" "1 2 3 4 5 6 " "$(walk "$dir/bsrecid.mdx" ID_CLAIM)"

got=$(rows "$dir/bcccodes.dbf" CD_CLAIM CD_TYPE CD_SEQ CD_CODE CD_AMOUNT)
want='6|V|03|81|0
5|V|01|80|10
5|V|02|81|2
5|V|03|83|1
6|V|04|80|4'
expect "value codes of 0153" "$want" "$got"
expect "value code tag order" "2 3 4 1 5 " "$(walk "$dir/bcccodes.mdx" BY_TYPESEQ)"

[ "$fail" = 0 ] && echo "all passed"
exit "$fail"
