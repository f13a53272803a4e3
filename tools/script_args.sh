# Sourced, not run: the command-line conventions of the checkout's scripts
# (tools/*.sh, the test and bench scripts), those of its tools:
#   --help, -h   the script's opening comment (every line after "#!" up to
#                the first that is not a comment) on standard output, exit 0
#   --version    "NAME VERSION", the project's version, exit 0
#   an unknown option, a missing or malformed value, a wrong number of
#   arguments: "NAME: error: WHAT" and the help on standard error, exit 2.
#
# POSIX sh. The script sets script_root (the checkout) and sources this file:
#   script_root=$(cd "$(dirname "$0")/.." && pwd)
#   . "$script_root/tools/script_args.sh"
# then either handles its options itself with script_help, script_version,
# script_value and script_usage_error, or, taking positional arguments
# only, calls
#   script_positional MIN MAX "$@"

script_name=$(basename "$0")

script_help() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

script_version() {
  echo "$script_name $(sed -n 's/^project(morv VERSION \([0-9.]*\).*/\1/p' "$script_root/CMakeLists.txt")"
}

script_usage_error() {
  echo "$script_name: error: $1" >&2
  script_help >&2
  exit 2
}

# script_value OPTION ARGS_LEFT VALUE PATTERN WHAT: the value after an
# option is there ($# of the caller is at least 2) and matches the
# extended regular expression PATTERN, else "OPTION: "VALUE" is not WHAT".
script_value() {
  { [ "$2" -ge 2 ] && [ -n "$3" ]; } || script_usage_error "$1 needs a value"
  printf '%s\n' "$3" | grep -Eqx -- "$4" || script_usage_error "$1: \"$3\" is not $5"
}

# --help and --version answer at once; another word starting with "--" is an
# unknown option; then MIN to MAX arguments ("-" alone is an argument).
script_positional() {
  script_min=$1 script_max=$2
  shift 2
  for script_arg in "$@"; do
    case "$script_arg" in
      -h | --help) script_help; exit 0 ;;
      --version) script_version; exit 0 ;;
      --*) script_usage_error "unknown option \"$script_arg\"" ;;
    esac
  done
  if [ $# -lt "$script_min" ]; then
    script_usage_error "missing arguments: $script_min needed, $# given"
  fi
  if [ $# -gt "$script_max" ]; then
    shift "$script_max"
    script_usage_error "unexpected argument \"$1\""
  fi
}
