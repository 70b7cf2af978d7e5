#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each one. Every benchmark
# measures its anchor in the same run and prints its ratios as lines
# "ratio NAME VALUE (what)"; one table of all of them closes the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BUILD_DIR:-$root/build/bench}
bash "$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BENCH=ON -DOVRA_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")" | tee -a "$log"
  "$b" 2>&1 | tee -a "$log"
done
echo
echo "== summary (ours / anchor unless stated; load $(cut -d' ' -f1-3 /proc/loadavg))"
# Colour codes of the console reporter may precede a line: drop them first.
awk '{gsub(/\033\[[0-9;]*m/, "")} /^== /{bench=substr($0, 4)}
     /^ratio /{sub(/^ratio +/, ""); printf "%-16s %s\n", bench, $0}' "$log"
