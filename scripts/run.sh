#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the viewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BUILD_DIR:-$root/build/release}

bash "$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

if [ -x "$build/apps/viewer" ]; then
  exec "$build/apps/viewer" "$@"
fi
echo "Built everything in $build. The viewer program does not exist yet:"
echo "so far the build holds the foundation libraries only."
