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
# then either handles its options itself with script_help, script_version
# and script_usage_error, or, taking positional arguments only, calls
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
  if [ $# -lt "$script_min" ] || [ $# -gt "$script_max" ]; then
    if [ "$script_min" = "$script_max" ]; then
      script_usage_error "$script_min arguments expected, $# given"
    fi
    script_usage_error "$script_min to $script_max arguments expected, $# given"
  fi
}
