#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each one. Every benchmark
# measures its anchor in the same run and prints the ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BUILD_DIR:-$root/build/bench}
bash "$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BENCH=ON -DOVRA_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
