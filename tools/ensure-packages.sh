#!/usr/bin/env bash
# Usage: tools/ensure-packages.sh GROUP...
#   groups: build, windows, compat, format, fuzz
#
# Installs the Debian packages a job needs that are missing, so that each of
# the README's commands works by itself on a fresh Debian 12 machine.
# Called by tools/run-tests.sh, tools/run-main.sh and .ci/run.
#
# As root it installs what is missing with apt-get (adding the i386
# architecture first for the 32-bit Wine). As another user it names what is
# missing, with the command to install it, and fails (exit 1).
set -euo pipefail
script_root=$(cd "$(dirname "$0")/.." && pwd)
. "$script_root/tools/script_args.sh"

# group  package  (one line each; add a line to add a package)
packages="
build    cmake
build    ninja-build
build    g++
build    libgtest-dev
build    libcli11-dev
build    nlohmann-json3-dev
build    libxxhash-dev
windows  g++-mingw-w64-i686
windows  binutils-mingw-w64-i686
windows  wine
windows  wine32:i386
windows  zip
windows  unzip
compat   libdbd-xbase-perl
format   clang-format
fuzz     clang
fuzz     libclang-rt-14-dev
"

script_positional 1 100 "$@"
for group in "$@"; do
  echo "$packages" | awk -v g="$group" '$1 == g { found = 1 } END { exit !found }' ||
    script_usage_error "unknown group \"$group\""
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "ensure-packages: not a Debian system; the packages of $* are not checked" >&2
  exit 0
fi

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }

missing=()
for group in "$@"; do
  for p in $(echo "$packages" | awk -v g="$group" '$1 == g { print $2 }'); do
    installed "$p" || missing+=("$p")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "ensure-packages: missing packages: ${missing[*]}" >&2
  echo "  install them as root: tools/ensure-packages.sh $*" >&2
  echo "  (or: apt-get install ${missing[*]}, after dpkg --add-architecture i386 for wine32)" >&2
  exit 1
fi

echo "ensure-packages: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
for p in "${missing[@]}"; do
  case "$p" in
    *:i386) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
  esac
done
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
