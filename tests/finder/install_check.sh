#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a C program
# that links the installed library through the installed header.
# Usage: install_check.sh <build-dir> <source-dir> <c++-compiler> [flags...]
# The C++ compiler driver compiles the program as C but links the C++ runtime
# pieces a sanitizer build of the library needs.
set -euo pipefail
build=$1
src=$2
cxx=$3
shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libovra_finder.so -print -quit)")
test -f "$prefix/include/ovra_finder.h"
"$cxx" "$@" -I"$prefix/include" -x c "$src/tests/finder/caller.c" -x none -L"$libdir" -lovra_finder \
  -Wl,-rpath,"$libdir" -o "$prefix/caller"
"$prefix/caller"
