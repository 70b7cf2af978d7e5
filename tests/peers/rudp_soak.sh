#!/usr/bin/env bash
# The long reliable-UDP runs, not part of CI: 50 MB each way through the
# impairment proxy (5% loss, 2% duplication, 5% reordering with jitter), a
# paused reader, hostile frames, a silent peer until the link fails (41 s)
# and a 90-second idle link; first under AddressSanitizer, then under
# ThreadSanitizer. Takes several minutes per build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
asan=${OVRA_BUILD_DIR:-$root/build/ci}
export OVRA_RUDP_SOAK=1

if [ ! -x "$asan/tests/comm_tests" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" -DOVRA_SANITIZE=ON
fi
cmake --build "$asan" --target comm_tests
echo "== AddressSanitizer"
"$asan/tests/comm_tests" --gtest_filter='RudpLink*' | grep -v '^RingBuffer Write'

echo "== ThreadSanitizer"
bash "$root/scripts/tsan.sh" --gtest_filter='RudpLink*' | grep -v '^RingBuffer Write'
