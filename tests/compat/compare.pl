#!/usr/bin/perl
# compare.pl TABLE.dbf DUMP.csv: reads the table with Perl's XBase module (an
# independent reader) and compares every record with the CSV that
# "xbtool dump" wrote. Comparison by field type: numbers by value (blank =
# no value), logicals by truth, dates and texts as text without trailing
# blanks, memo texts exactly. Prints each difference; exit status 1 when any.
use strict;
use warnings;
use XBase;

my ($dbf, $csv) = @ARGV;
my $table = XBase->new(name => $dbf) or die "XBase cannot open $dbf: " . XBase->errstr . "\n";
my @names = $table->field_names;
my @types = $table->field_types;

open(my $in, '<:raw', $csv) or die "cannot read $csv: $!\n";
my $text = do { local $/; <$in> };
close $in;

# RFC 4180 rows.
my @rows;
my @row;
my $field = '';
my $quoted = 0;
my $any = 0;
for (my $i = 0; $i < length $text; $i++) {
  my $c = substr($text, $i, 1);
  if ($quoted) {
    if ($c eq '"') {
      if (substr($text, $i + 1, 1) eq '"') { $field .= '"'; $i++; } else { $quoted = 0; }
    } else { $field .= $c; }
    next;
  }
  if ($c eq '"') { $quoted = 1; $any = 1; }
  elsif ($c eq ',') { push @row, $field; $field = ''; $any = 1; }
  elsif ($c eq "\r" || $c eq "\n") {
    $i++ if $c eq "\r" && substr($text, $i + 1, 1) eq "\n";
    if ($any || $field ne '') { push @row, $field; push @rows, [@row]; }
    @row = (); $field = ''; $any = 0;
  } else { $field .= $c; $any = 1; }
}
push @rows, [@row, $field] if $any || $field ne '';

my $errors = 0;
sub differ { print "$dbf: $_[0]\n"; $errors++; }

my $header = shift @rows;
differ("header row '@$header' vs fields '@names'")
  unless join(',', @$header) eq join(',', 'DELETED', @names);
my $count = $table->last_record + 1;
differ("perl reads $count records, dump has " . scalar(@rows)) if $count != @rows;

for my $r (0 .. $count - 1) {
  last if $r >= @rows;
  my @values = $table->get_record($r);
  my $ours = $rows[$r];
  my $deleted = shift @values;
  differ("record " . ($r + 1) . ": deleted flag") if ($deleted ? '*' : '') ne $ours->[0];
  for my $j (0 .. $#names) {
    my ($t, $p, $o) = ($types[$j], $values[$j], $ours->[$j + 1]);
    $o = '' unless defined $o;
    my $same;
    if ($t eq 'N' || $t eq 'F') {
      $same = (!defined $p || $p eq '') ? $o eq '' : ($o ne '' && abs($p - $o) <= 1e-9 * (1 + abs($p)));
    } elsif ($t eq 'L') {
      my $ol = $o =~ /^[TtYy]/ ? 1 : $o =~ /^[FfNn]/ ? 0 : undef;
      $same = (defined $p ? $p : 'u') eq (defined $ol ? $ol : 'u');
    } elsif ($t eq 'M') {
      $p = '' unless defined $p;
      $same = $p eq $o;
    } else {
      $p = '' unless defined $p;
      $p =~ s/[ \0]+$//;
      $same = $p eq $o;
    }
    next if $same;
    my $show = sub { my $v = defined $_[0] ? $_[0] : 'undef'; $v = substr($v, 0, 60) . '...' if length $v > 60; $v };
    differ("record " . ($r + 1) . " field $names[$j] ($t): perl '" . $show->($p) . "', ours '" . $show->($o) . "'");
  }
}
$table->close;
exit($errors ? 1 : 0);
