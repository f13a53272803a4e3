#!/usr/bin/perl
# Writes N rows of a claims-like table as CSV in xbtool dump's form, with
# repeated keys, negative and fractional numbers, empty dates and deleted rows.
use strict;
use warnings;
my $n = shift // 3000;
srand(11);
print "DELETED,C_CLAIM,C_TYPE,C_NAME,C_AMT,C_DATE\n";
my @types = qw(MSCP ATTC FACC REFL);
for my $i (1 .. $n) {
  my $name = join '', map { chr(65 + int(rand(20))) } 1 .. 1 + int(rand(9));
  my $amt = sprintf('%.2f', rand(20000) - 10000);
  my $date = rand() < 0.1 ? '' : sprintf('%04d%02d%02d', 1980 + int(rand(45)), 1 + int(rand(12)), 1 + int(rand(28)));
  my $del = $i % 13 == 0 ? '*' : '';
  print join(',', $del, int(rand(900)), $types[int(rand(4))], $name, $amt, $date), "\n";
}
