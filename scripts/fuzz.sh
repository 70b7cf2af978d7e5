#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a few seconds on its seed corpus,
# as many side by side as there are cores (each target is one process), in a
# network namespace whose only interface is loopback. Each target's seeds
# also run once under strace: a connect or send beyond loopback, or a name
# lookup, fails the target (fuzz/netcheck.py).
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${OVRA_LOOPBACK_ONLY:-}" != 1 ]; then
  exec bash "$root/scripts/loopback_only.sh" bash "$0" "$@"
fi
python3 "$root/fuzz/netcheck.py" --self-test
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
  if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$work/" "${dirs[@]}" >"$results/$name.log" 2>&1; then
    { echo "fuzz: $name FAILED"; tail -n 60 "$results/$name.log"; } >"$results/$name.failed"
  elif ! net_check "$fuzzer" "$seeds" "$work" >"$results/$name.net" 2>&1; then
    { echo "fuzz: $name FAILED: its seeds reach beyond loopback"; head -n 40 "$results/$name.net"; } \
      >"$results/$name.failed"
  else
    echo "fuzz: $name ok ($(grep -c . "$results/$name.log" || true) log lines)" >"$results/$name.ok"
  fi
  rm -rf "$work"
}

# The seeds once, traced. LeakSanitizer cannot run under ptrace.
net_check() {
  local fuzzer=$1 seeds=$2 work=$3 empty
  empty=$(mktemp -d -p "$work")
  [ -d "$seeds" ] || seeds=$empty
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -o "$work/strace.log" -e trace=connect,sendto,sendmsg,sendmmsg,openat \
    "$fuzzer" -runs=0 -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/" "$seeds" \
    >"$work/trace.out" 2>&1 || { tail -n 30 "$work/trace.out"; return 1; }
  python3 "$root/fuzz/netcheck.py" "$work/strace.log"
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
