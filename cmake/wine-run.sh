#!/bin/sh
# Usage: wine-run.sh PROGRAM [ARGUMENTS...]
#
# Runs a Windows program under Wine with a private prefix inside the build
# tree (WINEPREFIX, when set, names another). The prefix is made once; a
# persistent wineserver and Wine's own services are started detached from
# our output (else a caller that reads our output, like ctest, waits for
# ever on the pipe they inherit), and with the lock descriptor closed (else
# they would hold the lock for ever).

# Only a first word that is no program is looked at: the rest is the
# program's.
case "${1:-}" in
  "" | -*)
    script_root="@CMAKE_SOURCE_DIR@"
    . "$script_root/tools/script_args.sh"
    [ $# -gt 0 ] || script_usage_error "PROGRAM is required"
    script_positional 0 1 "$1"
    ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export LANG=C.UTF-8
unset DISPLAY
(
  flock 9
  if [ ! -f "$WINEPREFIX/.morv-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    wineserver -w </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.morv-ready"
  fi
  # Succeeds only when no server runs for the prefix: then start the services
  # under the new server, still detached.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"
# Wine may start more of its services lazily from the program itself; they
# would inherit our output and keep a reading caller waiting. So the program
# writes to files that are passed on once it has ended.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
wine "$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit "$rc"
