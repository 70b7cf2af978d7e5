#!/usr/bin/env bash
# Builds the relay, relay-connection and reliable-UDP tests, the GL-name
# deletion queues, the RTSP session aborts and the shared font faces with
# ThreadSanitizer (clang) and runs them. Extra arguments go to the test program
# (e.g. a --gtest_filter).
# With OVRA_RUDP_SOAK=1 the long transfers and waits run as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_TSAN_BUILD_DIR:-$root/build/tsan}

bash "$root/scripts/deps.sh" test

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
  -DOVRA_TSAN=ON
cmake --build "$build" -j "$(nproc)" --target comm_tests graphics_tests media_tests

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
filter='RudpLink*:RudpWire*:WindowTest*:RelayExchangeRules*:RelayedSend*:RelayConnect.Abort*:RelayRace*:NatTest.EmptyPoolAndCancel:NatNamespaces.DirectAddressThatNeverAnswers:TURNStream*:StreamPool*:Tunnel.*:StatusQuery.*'
"$build/tests/comm_tests" --gtest_filter="$filter" "$@"
"$build/tests/graphics_tests" --gtest_filter='GLDeletes*:MacFontServer.TwoThreads*' "$@"
"$build/tests/media_tests" --gtest_filter='RTSPClient.Abort*' "$@"
