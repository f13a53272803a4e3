#!/bin/bash
# The tools as a user meets them, on real files: the command-line
# conventions of every tool and subcommand, the refusals that keep data
# from being damaged (create over a table, load of bad values, mkinstall
# --check on an installation), damaged tables read as far as they go, and
# the output words of tags, keys and check.
#
# Usage: tools_test.sh native|wine RUN BIN_DIR SCRATCH SOURCE_DIR
#
# RUN: "-" natively, else the wine-run.sh that runs a .exe; BIN_DIR: the
# build's tools folder (xbtool/, mkinstall/, morvhost/, morvrun/);
# SOURCE_DIR: the checkout, for its scripts and the project's version.
set -u
script_root=$(cd "$(dirname "$0")/../.." && pwd)
. "$script_root/tools/script_args.sh"
script_positional 5 5 "$@"
mode=$1 run=$2 bin=$3 scratch=$4 src=$5
fail=0 checks=0
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
cd "$scratch" || exit 1
export MORV_REGISTRY="$scratch/registry"
exe=""
[ "$mode" = wine ] && exe=.exe

# tool NAME ARGS...: runs a tool; its output in out/err, exit code in rc.
tool() {
  local name=$1
  shift
  if [ "$mode" = wine ]; then
    "$run" "$bin/$name/$name.exe" "$@" >out 2>err
  else
    "$bin/$name/$name" "$@" >out 2>err
  fi
  rc=$?
  tr -d '\r' <out >out.t && mv out.t out
  tr -d '\r' <err >err.t && mv err.t err
}
# p PATH: the path as the tool takes it (Windows form under Wine).
p() {
  local a=$1
  case "$a" in /*) ;; *) a="$scratch/$a" ;; esac
  if [ "$mode" = wine ]; then echo "Z:${a//\//\\}"; else echo "$a"; fi
}
bad() {
  echo "FAIL: $1"
  sed 's/^/  stdout: /' out | head -5
  sed 's/^/  stderr: /' err | head -5
  fail=1
}
# expect WHAT RC [STDERR_TEXT [STDOUT_TEXT]]: the last run's exit code and
# the texts its outputs must hold.
expect() {
  checks=$((checks + 1))
  if [ "$rc" != "$2" ]; then bad "$1: exit $rc, expected $2"; return; fi
  if [ -n "${3:-}" ] && ! grep -qF -- "$3" err; then bad "$1: stderr lacks '$3'"; return; fi
  if [ -n "${4:-}" ] && ! grep -qF -- "$4" out; then bad "$1: stdout lacks '$4'"; return; fi
}
sums() { md5sum "$@" 2>/dev/null; }

# ---- conventions: every level of every tool, every script
version=$(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
# conventions WHO ENV...: the last level named in run_level (a command and
# its words) answers --help and -h on standard output with nothing on
# standard error, names an unknown option with the usage on standard error
# and nothing on standard output (exit 2), prints "TOOL VERSION" for
# --version, and its help names every environment variable given ("!NAME":
# does not name it).
conventions() {
  local who=$1 h name
  shift
  for h in --help -h; do
    $run_level $h
    expect "$who $h" 0 "" ""
    grep -Eq "^Usage: ([a-z./]*/)?$who( |\$)" out || bad "$who $h: no \"Usage: $who\" on stdout"
    [ -s err ] && bad "$who $h: wrote to stderr"
  done
  cp out help.txt
  for name in "$@"; do
    checks=$((checks + 1))
    case "$name" in
      !*) grep -qw -- "${name#!}" help.txt && bad "$who --help names ${name#!}, which it does not read" ;;
      *) grep -qw -- "$name" help.txt || bad "$who --help does not name $name" ;;
    esac
  done
  $run_level --frob
  expect "$who --frob" 2 "$who: error: unknown option \"--frob\"" ""
  grep -q "^Usage: " err || bad "$who --frob: no usage on stderr"
  [ -s out ] && bad "$who --frob: wrote to stdout"
  $run_level --version
  expect "$who --version" 0 "" ""
  [ "$(cat out)" = "${who%% *} $version" ] ||
    bad "$who --version: '$(cat out)', not '${who%% *} $version'"
}

# Every level of the tools, with the environment its help names natively
# and under Wine (where the .exe reads the registry itself, and TMP).
tool_levels='
xbtool||
xbtool check||
xbtool create||
xbtool dump||
xbtool index||
xbtool keys||
xbtool load||
xbtool reindex||
xbtool struct||
xbtool tags||
mkinstall|TMPDIR|TMP
morvhost|MORV_REGISTRY|!MORV_REGISTRY
morvhost plan|MORV_REGISTRY|!MORV_REGISTRY
morvhost verify|MORV_REGISTRY|!MORV_REGISTRY
morvhost versions||
morvrun||
morvrun update|MORV_REGISTRY|!MORV_REGISTRY
morvrun summary||'
while IFS='|' read -r who native_env wine_env; do
  [ -n "$who" ] || continue
  run_level="tool $who"
  if [ "$mode" = wine ]; then env_list=$wine_env; else env_list=$native_env; fi
  # shellcheck disable=SC2086
  conventions "$who" $env_list
done <<<"$tool_levels"
# A command missing from the table would go unchecked.
tool xbtool --help
listed=$(sed -n '/^Subcommands:/,$p' out | awk 'NR > 1 && NF { print $1 }' | xargs)
tabled=$(echo "$tool_levels" | grep '^xbtool ' | cut -d'|' -f1 | cut -d' ' -f2 | xargs)
[ "$listed" = "$tabled" ] || bad "xbtool's commands ($listed) are not the table's ($tabled)"
for name in xbtool morvrun; do
  tool "$name" frob
  expect "$name frob" 2 "$name: error: unknown command \"frob\"" ""
  tool "$name"
  expect "$name without a command" 2 "$name: error:" ""
done

# Numbers, paths and versions are checked.
while IFS='|' read -r what name args want; do
  # shellcheck disable=SC2086
  eval "tool $name $args"
  expect "$what" 2 "$want"
done <<'CASES'
claims not a number|mkinstall|--claims abc --root 'Z:\x'|--claims
archives negative|mkinstall|--archives -1 --root 'Z:\x'|--archives
relative root|mkinstall|--root inst|not an absolute path
root without a value|mkinstall|--root|--root
check with a size|mkinstall|--check --claims 5|does not go with --check
version not of four numbers|mkinstall|--root 'Z:\x' --app-version 2.0|--app-version: 2.0: not a version
version without an entry|mkinstall|--root 'Z:\x' --app-version 2.0.0.0|2.0.0.0: the version table has no entry for it (morvhost versions
repeat out of range|morvhost|--repeat 0 UpdateDatabaseStructures|--repeat
unknown export|morvhost|Frob|Frob
var without a value|morvhost|--var NOEQUALS UpdateDatabaseStructures|NAME=VALUE
relative summary root|morvrun|summary --before old --after 'Z:\x'|not an absolute path
missing table argument|xbtool|struct|TABLE.dbf is required
too many arguments|xbtool|struct a.dbf b.dbf|b.dbf
CASES

# The scripts: the checkout's natively, the build's wine-run.sh under Wine.
# Besides the MORV_* variables a script reads itself (or in what it
# sources from tests/support), its help names those given here, which the
# programs it runs read.
run_script() {
  "$shell" "$script" "$@" >out 2>err
  rc=$?
}
run_level=run_script
if [ "$mode" = wine ]; then
  shell=sh script=$run
  conventions wine-run.sh
else
  scripts='
.ci/run|
tools/check-format.sh|
tools/ensure-packages.sh|
tools/make-release.sh|SOURCE_DATE_EPOCH
tools/run-fuzz.sh|
tools/run-main.sh|WINEPREFIX
tools/run-tests.sh|MORV_REQUIRE_COMPAT MORV_WINE_ALL MORV_RELIABILITY_ALL
bench/dll/bench_dll.sh|
tests/compat/run_compat.sh|
tests/e2e/dll_run.sh|
tests/fuzz/dbf.seeds.sh|
tests/fuzz/mdx.seeds.sh|
tests/host/morvhost_test.sh|
tests/maintenance/morvhost_maintenance_test.sh|
tests/morvhost/interrupted_test.sh|
tests/morvhost/morvhost_commands_test.sh|
tests/morvhost/morvhost_recover_test.sh|
tests/morvhost/plan_space_disk_test.sh|
tests/reliability/both_worlds.sh|
tests/release/package_test.sh|SOURCE_DATE_EPOCH
tests/tools/tools_test.sh|
tests/translations/perl_check.sh|
tests/translations/perl_compat.sh|
tests/xbase/mdx/compat/run_mdx_compat.sh|'
  while IFS='|' read -r path env_list; do
    [ -n "$path" ] || continue
    script=$src/$path
    case "$(head -1 "$script")" in *bash*) shell=bash ;; *) shell=sh ;; esac
    sourced=$(sed -n 's|.*/support/\([a-z_]*\.sh\).*|'"$src"'/tests/support/\1|p' "$script")
    # shellcheck disable=SC2086
    read_here=$(cat "$script" $sourced | grep -o '\$[{]*MORV_[A-Z_]*' | tr -d '${' | sort -u |
      while read -r v; do
        # shellcheck disable=SC2086
        cat "$script" $sourced | grep -q "^[[:space:]]*\(export \)\{0,1\}$v=" || echo "$v"
      done)
    # shellcheck disable=SC2086
    conventions "$(basename "$path")" $env_list $read_here
  done <<<"$scripts"
  # Every script of the checkout is in the table, but those only sourced.
  for path in $(cd "$src" && git ls-files '*.sh' .ci); do
    case "$path" in tests/support/* | tools/script_args.sh | cmake/wine-run.sh) continue ;; esac
    checks=$((checks + 1))
    echo "$scripts" | grep -q "^$path|" || { echo "FAIL: $path is not in the table of scripts"; fail=1; }
  done
  for a in "--claims" "--claims abc" "--seed -1" "--app-version 1.2" "--archives"; do
    # shellcheck disable=SC2086
    "$src/tools/run-main.sh" $a >out 2>err
    rc=$?
    expect "run-main.sh $a" 2 "run-main.sh: error: ${a%% *}"
  done
  shell=sh script=$src/tests/e2e/dll_run.sh
  run_script native a b
  expect "a test script with too few arguments" 2 "dll_run.sh: error: missing arguments"
  shell=bash script=$src/tools/check-format.sh
  run_script extra
  expect "a script without arguments given one" 2 \
    "check-format.sh: error: unexpected argument \"extra\""
fi

# ---- xbtool create: an existing table is replaced only when asked
printf 'NAME C 10\nAMT N 4 0\nPRICE N 8 3\nOK L\nBORN D\nNOTE M\n' >memo.schema
printf 'NAME C 10\nAMT N 4 0\n' >plain.schema
printf 'NAME X\n' >broken.schema
printf 'DELETED,NAME,AMT,PRICE,OK,BORN,NOTE\r\n,Ann,12,1.5,T,20200101,first\r\n*,Bob,-3,0.125,n,19991231,"two\r\nlines"\r\n' >good.csv
make_table() {  # NAME: a new NAME.dbf with memo, two records and an index
  rm -f "$1.dbf" "$1.dbt" "$1.mdx"
  tool xbtool create "$(p "$1.dbf")" memo.schema
  [ "$rc" = 0 ] && tool xbtool load "$(p "$1.dbf")" good.csv
  [ "$rc" = 0 ] && tool xbtool index "$(p "$1.dbf")" 'BY_NAME=NAME' 'BY_AMT=AMT' 'BY_BORN=BORN'
  [ "$rc" = 0 ] || bad "making table $1"
}
make_table t
base=$(sums t.dbf t.dbt t.mdx)
c=$(p c.dbf)
while IFS='|' read -r what setup args want_rc want; do
  rm -f c.dbf c.dbt c.mdx
  cp t.dbf c.dbf
  cp t.dbt c.dbt
  cp t.mdx c.mdx
  eval "$setup"
  before=$(sums c.dbf c.dbt c.mdx)
  eval "tool xbtool create $args"
  expect "create: $what" "$want_rc" "$want"
  if [ "$want_rc" != 0 ] && [ "$(sums c.dbf c.dbt c.mdx)" != "$before" ]; then
    bad "create: $what changed the files"
  fi
done <<'EOF'
existing table||"$c" plain.schema|1|exists (create --force
leftover index only|rm c.dbf c.dbt|"$c" plain.schema|1|c.mdx
leftover memo file only|rm c.dbf c.mdx|"$c" plain.schema|1|c.dbt
bad schema with --force||--force "$c" broken.schema|1|type 'X'
EOF
tool xbtool create --force "$(p c.dbf)" plain.schema
expect "create --force" 0 "" "created"
[ -e c.dbt ] || [ -e c.mdx ] && bad "create --force left the old .dbt or .mdx"
tool xbtool tags "$(p c.dbf)"
expect "tags of the replaced table" 0 "" "no production index"
tool xbtool dump "$(p c.dbf)"
[ "$(cat out)" = "DELETED,NAME,AMT" ] || bad "create --force: the new table is not empty"

# ---- xbtool load: every bad value stops the load, nothing written
head='DELETED,NAME,AMT,PRICE,OK,BORN,NOTE'
while IFS='|' read -r what body want; do
  printf '%s\r\n,Good,1,1,T,20200101,x\r\n%b\r\n' "$head" "$body" >bad.csv
  tool xbtool load "$(p t.dbf)" bad.csv
  expect "load: $what" 1 "$want"
  [ "$(sums t.dbf t.dbt t.mdx)" = "$base" ] || { bad "load: $what changed the table"; make_table t; }
done <<'EOF'
text that does not fit|,Longer than ten,1,1,T,20200101,x|line 3, column 2 (NAME): a text of 15 characters does not fit C(10)
not a number|,Bob,notnum,1,T,20200101,x|line 3, column 3 (AMT): "notnum" is not a number
number too wide|,Bob,123456,1,T,20200101,x|line 3, column 3 (AMT): "123456" does not fit N(4,0)
number out of range|,Bob,1,123456.789,T,20200101,x|line 3, column 4 (PRICE): "123456.789" does not fit N(8,3)
too many decimals|,Bob,1,1.23456,T,20200101,x|column 4 (PRICE): "1.23456" has more decimals than N(8,3) holds
number with exponent|,Bob,1e3,1,T,20200101,x|"1e3" is not a number
not a logical|,Bob,1,1,X,20200101,x|line 3, column 5 (OK): "X" is not a logical
date with dashes|,Bob,1,1,T,2020-01-01,x|line 3, column 6 (BORN): "2020-01-01" is not a date (YYYYMMDD)
no such day|,Bob,1,1,T,20190229,x|"20190229" is not a date
bad deletion flag|yes,Bob,1,1,T,20200101,x|line 3, column 1 (DELETED): "yes" is not * or empty
too few values|,Bob,1|line 3: 3 values, the header has 7
unterminated quote|,"Bob,1,1,T,20200101,x|a quoted value is not closed
quote inside a value|,Bo"b,1,1,T,20200101,x|line 3, column 2: a quote inside a value
text after a quote|,"Bob"x,1,1,T,20200101,x|line 3, column 2: text after the closing quote
EOF
printf 'NAME,NOPE\r\nx,y\r\n' >bad.csv
tool xbtool load "$(p t.dbf)" bad.csv
expect "load: unknown column" 1 'line 1, column 2: the table has no field "NOPE"'
printf 'NAME,name\r\nx,y\r\n' >bad.csv
tool xbtool load "$(p t.dbf)" bad.csv
expect "load: column twice" 1 "field NAME named twice"
[ "$(sums t.dbf t.dbt t.mdx)" = "$base" ] || bad "load of bad headers changed the table"

# The deletion flag is found by its name, wherever it stands (after the byte
# order mark a spreadsheet writes).
printf '\xEF\xBB\xBFnote,born,ok,price,amt,name,deleted\r\n"x, y",20240229,y,-0.5,+7,Cy,*\r\n,,,,,Dee,\r\n' >moved.csv
tool xbtool load "$(p t.dbf)" moved.csv
expect "load: columns in any order" 0 "" "loaded 2 records"
tool xbtool dump "$(p t.dbf)"
grep -qx '\*,Cy,7,-0.500,y,20240229,"x, y"' out || bad "load: moved columns stored wrong"
grep -qx ',Dee,,,,,' out || bad "load: empty values are not blank"
tool xbtool check "$(p t.dbf)"
expect "check after load" 0 "" "consistent (3 tags)"

# --lenient stores what the engine makes of bad values and names each.
make_table t
printf '%s\r\n,Longer than ten,notnum,1,X,2020-01-01,x\r\n' "$head" >bad.csv
tool xbtool load --lenient "$(p t.dbf)" bad.csv
expect "load --lenient" 0 'column 3 (AMT): "notnum" stored as ""' "4 values not stored as given"
grep -qF 'column 2 (NAME): "Longer than ten" stored as "Longer tha"' err || bad "lenient: cut text"
grep -qF '"X" stored as "X" ("X" is not a logical' err || bad "lenient: bad logical kept"
grep -qF '"2020-01-01" stored as "2020-01-"' err || bad "lenient: cut date"

mkdir -p folder.dbf
tool xbtool struct "$(p folder.dbf)"
expect "struct of a folder" 1 "is a folder, where a file is named"

# ---- damaged tables are read as far as they go
make_table d
mv d.dbt d.dbt.away
tool xbtool struct "$(p d.dbf)"
expect "struct without .dbt" 0 "warning:" "fields 6"
grep -q "memo texts cannot be read" err || bad "struct without .dbt: no warning"
tool xbtool dump "$(p d.dbf)"
expect "dump without .dbt" 1 "dump --no-memo reads the other fields"
tool xbtool dump --no-memo "$(p d.dbf)"
expect "dump --no-memo" 0 "" "DELETED,NAME,AMT,PRICE,OK,BORN"
grep -q NOTE out && bad "dump --no-memo printed the memo column"
mv d.dbt.away d.dbt
# Cut short in the middle of the second record.
size=$(wc -c <d.dbf)
truncate -s $((size - 30)) d.dbf
tool xbtool dump "$(p d.dbf)"
expect "dump of a table cut short" 1 "the header says 2 records but the file holds only 1" ",Ann,12,1.500,T,20200101,first"
[ "$(wc -l <out)" = 2 ] || bad "dump of a table cut short: not header and one record"
tool xbtool struct --json "$(p d.dbf)"
expect "struct --json of a table cut short" 0 "cut short" '"records_in_header": 2'
perl -MJSON::PP -e 'local $/; my $j = decode_json(<STDIN>); exit($j->{records} == 1 ? 0 : 1)' <out ||
  bad "struct --json: not JSON, or the wrong record count"

# ---- output words: tags, keys, check
make_table k
tool xbtool tags "$(p k.dbf)"
expect "tags" 0 "" "3 tags"
head -1 out | grep -q '^TAG  *TYPE  *LENGTH  *UNIQUE  *DESCENDING  *KEY' || bad "tags: no header row"
# A new index over one with tags replaces them only when asked.
mdx_before=$(sums k.mdx)
tool xbtool index "$(p k.dbf)" 'BY_NAME=NAME'
expect "index over three tags" 1 "holds 3 tags (BY_NAME, BY_AMT, BY_BORN); index --force replaces"
[ "$(sums k.mdx)" = "$mdx_before" ] || bad "index without --force changed the index"
tool xbtool index --force "$(p k.dbf)" 'BY_NAME=NAME'
expect "index --force of one tag" 0 "" "with 1 tag"
tool xbtool tags "$(p k.dbf)"
expect "tags of one" 0 "" "1 tag"
tool xbtool tags --json "$(p k.dbf)"
perl -MJSON::PP -e 'local $/; my $j = decode_json(<STDIN>); exit(@{$j->{tags}} == 1 && $j->{tags}[0]{name} eq "BY_NAME" ? 0 : 1)' <out ||
  bad "tags --json: not JSON, or the wrong tags"
tool xbtool index --force "$(p k.dbf)" 'BY_NAME=NAME' 'BY_AMT=AMT' 'BY_BORN=BORN'
tool xbtool keys "$(p k.dbf)" BY_NAME
printf '%s\t%s\t%s\n' "416E6E20202020202020" "Ann" 1 "426F6220202020202020" "Bob" 2 >want
cmp -s out want || bad "keys of a C tag: hex, text, record"
tool xbtool keys "$(p k.dbf)" BY_AMT
cut -f2,3 out | tr '\t\n' '  ' | grep -qx -- '-3 2 12 1 ' || bad "keys of an N tag: not the numbers"
tool xbtool keys "$(p k.dbf)" BY_BORN
cut -f2,3 out | tr '\t\n' '  ' | grep -qx -- '19991231 2 20200101 1 ' || bad "keys of a D tag: not the dates"
tool xbtool check --json "$(p k.dbf)"
expect "check --json" 0 "" '"consistent": true'
tool xbtool check "$(p c.dbf)"
expect "check without an index" 0 "" "no production index"

# ---- mkinstall --check never writes into an installation
tool mkinstall --root "$(p inst)" --claims 12 --archives 1 --no-registry
expect "mkinstall" 0 "" "installation of 1.65.0.100"
(cd inst && find . -type f | sort | xargs md5sum) >inst.sums
tool mkinstall --check --root "$(p inst)"
expect "mkinstall --check --root on an installation" 0 "" "consistent"
(cd inst && find . -type f | sort | xargs md5sum) | cmp -s - inst.sums ||
  bad "mkinstall --check --root changed the installation"
tool mkinstall --check --root "$(p missing)"
expect "mkinstall --check --root on a missing folder" 1 "no installation here"
[ -e missing ] && bad "mkinstall --check --root created the missing folder"
mkdir -p empty
tool mkinstall --check --root "$(p empty)"
expect "mkinstall --check --root on an empty folder" 1 "no installation here"
[ -z "$(ls -A empty)" ] || bad "mkinstall --check --root wrote into an empty folder"

# ---- mkinstall writes only into a new or empty folder, and --force
# replaces only an installation it wrote
tree_sums() { (cd "$1" && find . -type f | sort | xargs -r md5sum); }
while IFS='|' read -r what setup root args want_rc want; do
  eval "$setup"
  # The paths below the scratch folder that the case names.
  kept=$(for f in $(echo "$setup" | grep -o '[a-z]*/[a-z/.]*' | sort -u); do
    [ -f "$f" ] && md5sum "$f"
  done)
  eval "tool mkinstall $root $args"
  expect "mkinstall: $what" "$want_rc" "$want"
  [ -z "$kept" ] || echo "$kept" | md5sum -c --quiet - >/dev/null 2>&1 ||
    bad "mkinstall: $what changed what was there"
done <<'CASES'
the top folder of drive Z:||--root 'Z:\'||1|is the top folder of a drive
the top folder of drive C:||--root 'C:\'||1|is the top folder of a drive
the root folder||--root '\'||1|is the top folder of a drive
a path up to the top||--root 'Z:\tmp\..'||1|is the top folder of a drive
a share's top folder||--root '\\srv\share\'||1|is the top folder of a drive
a folder in use|mkdir -p used && echo note >used/note.txt|--root "$(p used)"|--claims 12 --archives 0|1|already holds files (note.txt); give a new or empty folder, or --force
a file|echo x >afile|--root "$(p afile)"||1|is a file
server\ of something else, with --force|mkdir -p other/server && echo x >other/server/keep.txt|--root "$(p other)"|--force --claims 12|1|not an installation mkinstall wrote, not replaced
--force beside other files|mkdir -p side && echo x >side/note.txt|--root "$(p side)"|--force --claims 12 --archives 0|0|
an empty folder|mkdir -p fresh|--root "$(p fresh)"|--claims 12 --archives 0|0|
CASES
[ -f side/registry.reg ] && [ -f side/note.txt ] || bad "mkinstall --force beside other files"
[ -f fresh/server/TAVIK32.EXE ] || bad "mkinstall into an empty folder wrote no installation"
# Over an installation it wrote: replaced whole, what a run left gone.
mkdir -p fresh/local/update/backup fresh/server/data/added
echo journal >fresh/local/update/backup/morv.jnl
echo table >fresh/server/data/added.dbf
tool mkinstall --root "$(p fresh)" --claims 12 --archives 0 --app-version 2.16.0.100
expect "mkinstall over its installation" 1 "already holds files"
tool mkinstall --root "$(p fresh)" --claims 12 --archives 0 --app-version 2.16.0.100 --force
expect "mkinstall --force over its installation" 0 "" "removed the installation written in"
[ -e fresh/local/update/backup/morv.jnl ] || [ -e fresh/server/data/added.dbf ] ||
  [ -e fresh/server/data/added ] && bad "mkinstall --force kept files of the earlier installation"
grep -q "installation of 2.16.0.100 (first update 177)" out || bad "mkinstall --force: not the new version"
tool mkinstall --root "$(p up-to-date)" --claims 5 --archives 0 --app-version 3.5.0.0
expect "mkinstall of a version that needs no update" 0 "" "installation of 3.5.0.0 (needs no update)"

# The registry settings are written only where --registry says.
if [ "$mode" = native ]; then
  mkdir -p home
  (unset MORV_REGISTRY && HOME=$scratch/home "$bin/mkinstall/mkinstall" --root "$scratch/noreg" \
    --claims 5 --archives 0 >out 2>err)
  rc=$?
  expect "mkinstall without --registry" 0 "" "registry settings: not written"
  [ -z "$(ls -A home)" ] || bad "mkinstall without --registry wrote into HOME: $(ls -A home)"
  tool mkinstall --root "$(p withreg)" --claims 5 --archives 0 --registry "$scratch/store"
  expect "mkinstall --registry STORE" 0 "" "registry settings written to the store $scratch/store"
  grep -qxF "DataDirectory=$scratch/withreg\\server\\data\\" store ||
    bad "mkinstall --registry: the store lacks DataDirectory"
  tool mkinstall --root "$(p relreg)" --registry store
  expect "mkinstall --registry with a relative store" 2 "is not an absolute path of the store"
  [ -e relreg ] && bad "mkinstall --registry with a relative store wrote the installation"
else
  tool mkinstall --root "$(p winreg)" --registry "$(p store)"
  expect "mkinstall --registry with a store under Windows" 2 "give HKCU"
fi

# ---- the version table, and versions without an entry or without updates
tool morvhost versions
expect "morvhost versions" 0 "" "entries"
grep -Eq '^1\.65\.0\.100 +0091 +yes: 88 updates, 0091 to 0203$' out ||
  bad "morvhost versions: no line for 1.65.0.100"
grep -Eq '^3\.2\.0\.0 to 3\.9\.0\.0 +- +no: up to date$' out ||
  bad "morvhost versions: no line for 3.2.0.0 to 3.9.0.0"
entries=$(sed -n 's/^\([0-9]*\) entries$/\1/p' out)
tool morvhost versions --json
perl -MJSON::PP -e '
  local $/; my $j = decode_json(<STDIN>); my @v = @{$j->{versions}};
  my ($old) = grep { $_->{versions} eq "1.65.0.100" } @v;
  my ($new) = grep { $_->{versions} eq "3.2.0.0 to 3.9.0.0" } @v;
  exit(@v == $ARGV[0] && $old->{first_update} eq "0091" && $old->{updates} == 88 &&
       $old->{update_needed} && !$new->{update_needed} && !defined $new->{first_update} ? 0 : 1)' \
  "$entries" <out || bad "morvhost versions --json: not JSON, or not the table's entries"

if [ "$mode" = native ]; then
  export MORV_REGISTRY=$scratch/store  # the installation withreg, at 1.65.0.100
  while IFS='|' read -r what args want_rc want; do
    eval "tool $args"
    expect "$what" "$want_rc" "" "$want"
  done <<'CASES'
plan of a version without an entry|morvhost plan --param 2.0.0.0|1|version table: no entry for this version (morvhost versions lists the versions it knows)
verify of a version without an entry|morvhost verify --param 2.0.0.0|1|2.0.0.0 has no entry in the version table (morvhost versions
update of a version without an entry|morvrun update --param 2.0.0.0|1|version table: no entry for 2.0.0.0 (morvhost versions
update of a version without updates|morvrun update --param 3.5.0.0|0|version table: 3.5.0.0 needs no update; the call runs none
CASES
  export MORV_REGISTRY="$scratch/registry"
fi

echo "$checks checks, $([ $fail = 0 ] && echo all passed || echo FAILURES) ($mode)"
exit $fail
