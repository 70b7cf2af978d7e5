#!/usr/bin/env bash
# Installs what is missing, builds the viewer in release mode (incremental:
# only what changed is built again) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BUILD_DIR:-$root/build/release}

bash "$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target viewer

exec "$build/apps/viewer/viewer" "$@"
