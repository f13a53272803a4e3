# Sourced by the shell tests that compare our files with independent
# readers (Perl's XBase module, the sample tables of other programs).
# Without them such a test is skipped with exit code 77, which ctest counts
# as a skip (SKIP_RETURN_CODE); where MORV_REQUIRE_COMPAT is set (CI, whose
# .ci/run installs them) their absence fails the test instead.
#
#   require_compat PERL_MODULE [FIXTURES_DIR]
require_compat() {
  why=""
  if ! perl -M"$1" -e 1 2>/dev/null; then
    why="Perl's XBase module is not installed"
  elif [ -n "${2:-}" ] && [ ! -d "$2" ]; then
    why="the sample tables are not at $2"
  fi
  [ -z "$why" ] && return 0
  if [ -n "${MORV_REQUIRE_COMPAT:-}" ]; then
    echo "FAIL: $why (MORV_REQUIRE_COMPAT is set)"
    exit 1
  fi
  echo "skipped: $why"
  exit 77
}
