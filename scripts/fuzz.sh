#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a few seconds on its seed corpus,
# as many side by side as there are cores (each target is one process).
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-5}
jobs=${OVRA_FUZZ_JOBS:-$(nproc)}
shopt -s nullglob
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_one() {
  local fuzzer=$1 name work seeds
  name=$(basename "$fuzzer")
  seeds="$root/fuzz/corpus/$name"
  work=$(mktemp -d)
  # New inputs go to the scratch folder; the committed seeds stay untouched.
  local dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       "${dirs[@]}" >"$results/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -c . "$results/$name.log" || true) log lines)" >"$results/$name.ok"
  else
    { echo "fuzz: $name FAILED"; tail -n 60 "$results/$name.log"; } >"$results/$name.failed"
  fi
  rm -rf "$work"
}

running=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$fuzzer" &
  running=$((running + 1))
done
wait || true

ran=0
failed=0
for result in "$results"/*.ok "$results"/*.failed; do
  cat "$result"
  ran=$((ran + 1))
  case $result in *.failed) failed=$((failed + 1)) ;; esac
done
echo "fuzz: $ran targets run, $failed failed"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
