#!/usr/bin/perl
# perl_write.pl DIR: writes DIR/perl3.dbf with a dBASE III memo file and
# DIR/perl4.dbf, the dBASE IV table with memo that the module marks with the
# version byte 0x84 (its .dbt in the dBASE IV layout), through Perl's XBase
# module, every field type, for our reader to read back.
use strict;
use warnings;
use XBase;

my $dir = shift;
for my $level (3, 4) {
  my $t = XBase->create(
    version => $level,
    name => "$dir/perl$level.dbf",
    field_names => [qw(NAME AMOUNT COUNT BORN OK NOTE)],
    field_types => [qw(C N N D L M)],
    field_lengths => [12, 9, 5, 8, 1, 10],
    field_decimals => [0, 2, 0, 0, 0, 0],
  ) or die XBase->errstr;
  my @rows = (
    ['Ann', 12.5, 3, '19991231', 1, "first memo\r\nwith two lines"],
    ['Bob, Jr.', -0.75, -42, '20000229', 0, 'x' x 3000],
    ['"quoted"', undef, undef, undef, undef, undef],
    ['Dee', 99999.99, 99999, '18991231', 1, ''],
  );
  my $n = 0;
  for my $r (@rows) { $t->set_record($n++, @$r) or die $t->errstr; }
  $t->delete_record(2);
  $t->close;

}
