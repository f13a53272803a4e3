# Sourced by the shell tests that drive the real library through morvhost:
# the scratch folder, the registry settings of the application key in the
# build's Wine prefix or the posix store, and the morvhost call.
#
# The sourcing script sets mode (native|wine), host (morvhost), dll ("-" lets
# morvhost find the library itself), run (the build's wine-run.sh) and
# scratch (emptied and made here), then uses:
#   root                  the scratch folder as an absolute posix path
#   failures              its count of failed checks (0 here)
#   winpath PATH          a path of the scratch tree as the library sees it
#   clear_registry        removes every value of the key (also run on exit)
#   set_registry N V      a string value of the key's General subkey
#   run_tool PROG ARGS    a program of this build, under Wine when needed
#   call EXPORT ARGS      runs morvhost: $out holds its output, $rc its exit code
#   make_installation NAME VERSION CLAIMS
#                         a generated installation (three archives, no
#                         registry) in $root/NAME, written by $mkinstall; the
#                         test stops when it cannot be written
#   use_installation NAME the registry settings name the installation in
#                         $root/NAME (and nothing else)
#   line NAME             the value of the "NAME: " line of $out
#   ok WHAT, fail WHAT [TEXT]  a check passed, or failed (counted; TEXT shown
#                         indented)
#
# wine: registry values go in with "wine reg add" (the ctest entry holds a
# lock so no other test touches the key meanwhile); native: into the posix
# store named by MORV_REGISTRY, a file in the scratch folder.
key='Software\Vestholm\Tavik32'
failures=0

rm -rf "$scratch"
mkdir -p "$scratch"
root=$(cd "$scratch" && pwd)

winpath() {
  if [ "$mode" = wine ]; then drive=Z:; else drive=C:; fi
  printf '%s%s' "$drive" "$(printf '%s' "$1" | tr / '\\')"
}

clear_registry() {
  if [ "$mode" = wine ]; then
    "$run" reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
  else
    rm -f "$MORV_REGISTRY"
  fi
}

set_registry() {
  if [ "$mode" = wine ]; then
    "$run" reg add "HKCU\\$key\\General" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1 ||
      { echo "FAIL: reg add $1"; failures=$((failures + 1)); }
  else
    printf '[%s\\General]\n%s=%s\n' "$key" "$1" "$2" >>"$MORV_REGISTRY"
  fi
}

run_tool() {
  if [ "$mode" = wine ]; then "$run" "$@"; else "$@"; fi
}

if [ "$mode" = native ]; then
  MORV_REGISTRY=$root/registry
  export MORV_REGISTRY
fi
trap clear_registry EXIT

call() {
  [ "$dll" = - ] || set -- --dll "$dll" "$@"
  run_tool "$host" "$@" >"$root/out" 2>"$root/stderr"
  rc=$?
  out=$(tr -d '\r' <"$root/out")
}

make_installation() {
  run_tool "$mkinstall" --root "$(winpath "$root/$1")" --app-version "$2" --claims "$3" \
    --archives 3 --no-registry >"$root/mkinstall.out" 2>&1 ||
    { fail "installation $1 written" "$(cat "$root/mkinstall.out")"; exit 1; }
}

use_installation() {
  clear_registry
  set_registry ServerDirectory "$(winpath "$root/$1")\\server\\"
  set_registry DataDirectory "$(winpath "$root/$1")\\server\\data\\"
  set_registry InstallDirectory "$(winpath "$root/$1")\\local\\"
}

line() { printf '%s\n' "$out" | grep -m1 "^$1: " | sed "s/^$1: //"; }

ok() { echo "ok: $1"; }
fail() {
  echo "FAIL: $1"
  [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/  /'
  failures=$((failures + 1))
}
