#!/usr/bin/env bash
# The finder library's dynamic symbol table defines LocateSystems, as an
# unmangled function, and nothing else. Usage: check_exports.sh <nm> <library>
set -euo pipefail
nm=$1
lib=$2
defined=$("$nm" -D --defined-only "$lib" | awk '{print $(NF-1), $NF}')
if [ "$defined" != "T LocateSystems" ]; then
  echo "expected only 'T LocateSystems' among the defined dynamic symbols of $lib, got:"
  echo "$defined"
  exit 1
fi
echo "ok: $defined"
