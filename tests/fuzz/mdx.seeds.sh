#!/bin/sh
# Usage: mdx.seeds.sh FIXTURES CORPUS
#
# Seeds for fuzz_mdx: the sample .mdx files.
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 2 2 "$@"
cp "$1/idataconnect__jdbfdriver/TEST.MDX" "$2/test_mdx" 2>/dev/null
cp "$1/NewsRx__xBaseJ/test.mdx" "$2/header_only_mdx" 2>/dev/null
exit 0
