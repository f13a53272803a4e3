#!/usr/bin/env bash
# Usage: tools/run-fuzz.sh [SECONDS]
#
# Builds every libFuzzer target of tests/fuzz with clang (separate build
# directory build/fuzz, libraries instrumented with ASan and coverage) and
# runs each for SECONDS (30) on a seed corpus made in the build tree.
#
# Environment:
#   MORV_FIXTURES_DIR  the sample tables the seeds come from (default: the
#                      shared/fixtures folder next to or above the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
script_root=$PWD
. tools/script_args.sh
script_positional 0 1 "$@"
seconds=${1:-30}
case "$seconds" in
  '' | *[!0-9]* | 0) script_usage_error "SECONDS: \"$seconds\" is not a whole number above 0" ;;
esac
fixtures=${MORV_FIXTURES_DIR:-}
if [ -z "$fixtures" ]; then
  for up in .. ../.. ../../..; do
    if [ -d "$up/shared/fixtures" ]; then fixtures=$(cd "$up/shared/fixtures" && pwd); break; fi
  done
fi
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORV_FUZZ=ON -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" > /dev/null
cmake --build "$build" --target fuzz_all -j 8
status=0
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe"); name=${name#fuzz_}
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  if [ -x "tests/fuzz/$name.seeds.sh" ] && [ -d "$fixtures" ]; then
    "tests/fuzz/$name.seeds.sh" "$fixtures" "$corpus"
  fi
  for f in tests/fuzz/corpus/"$name"/*; do [ -f "$f" ] && cp "$f" "$corpus/"; done
  # Inputs that once found a fault stay in the corpus.
  for r in tests/fuzz/regressions/"$name"-*; do [ -f "$r" ] && cp "$r" "$corpus/"; done
  echo "== fuzz_$name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)"
  if ! "$exe" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=0 \
       -artifact_prefix="$build/fuzz-$name-" "$corpus" > "$build/fuzz-$name.log" 2>&1; then
    echo "fuzz_$name FAILED: see $build/fuzz-$name.log"; tail -40 "$build/fuzz-$name.log"
    status=1
  else
    grep -E "^#[0-9]+.*DONE" "$build/fuzz-$name.log" | tail -1 || tail -2 "$build/fuzz-$name.log"
  fi
done
exit "$status"
