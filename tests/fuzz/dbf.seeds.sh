#!/bin/sh
# Seeds for fuzz_dbf: each sample table of the fixtures folder (up to 64 KiB)
# with its memo file, in the target's input form (length, .dbf, .dbt).
# Usage: dbf.seeds.sh FIXTURES_DIR OUT_DIR
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 2 2 "$@"
fixtures=$1 out=$2
mkdir -p "$out"
find "$fixtures" -type f \( -name '*.dbf' -o -name '*.DBF' \) -size -64k | while read -r t; do
  memo=""
  for m in "${t%.*}".[Dd][Bb][Tt]; do [ -f "$m" ] && memo=$m; done
  perl -e '
    local $/; open(my $a, "<:raw", $ARGV[0]) or exit 1; my $d = <$a>; my $m = "";
    if ($ARGV[1] ne "") { open(my $b, "<:raw", $ARGV[1]) or exit 1; $m = <$b>; $m = substr($m, 0, 16384); }
    binmode STDOUT; print pack("V", length $d), $d, $m;' "$t" "$memo" > "$out/$(echo "$t" | tr '/' '_')"
done
