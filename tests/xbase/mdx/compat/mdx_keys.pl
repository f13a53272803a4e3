#!/usr/bin/perl
# Prints the entries of one tag of an .mdx as Perl's XBase::Index walks
# them: the key bytes in hex, a tab, the record number (xbtool keys' form).
# Usage: mdx_keys.pl FILE.mdx TAG
use strict;
use warnings;
use XBase::Index;

my ($file, $tag) = @ARGV;
my $index = XBase::Index->new($file, 'tag' => $tag) or die XBase::Index->errstr;
$index->prepare_select or die $index->errstr;
while (my ($key, $recno) = $index->fetch) {
  print uc(unpack('H*', $key)), "\t", $recno, "\n";
}
