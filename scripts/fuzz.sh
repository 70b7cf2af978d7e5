#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a few seconds on its seed corpus.
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-5}
shopt -s nullglob
ran=0
failed=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$root/fuzz/corpus/$name"
  work=$(mktemp -d)
  # New inputs go to the scratch folder; the committed seeds stay untouched.
  dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       "${dirs[@]}" >"$work.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -c . "$work.log" || true) log lines)"
  else
    echo "fuzz: $name FAILED"; tail -n 60 "$work.log"; failed=$((failed + 1))
  fi
  ran=$((ran + 1))
  rm -rf "$work" "$work.log"
done
echo "fuzz: $ran targets run, $failed failed"
[ "$failed" -eq 0 ]
