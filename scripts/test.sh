#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets), runs every
# test, runs each fuzz target briefly on its seed corpus, then builds the
# threaded tests with ThreadSanitizer and runs them (scripts/tsan.sh), and
# ends with the README's first command on a display of its own
# (scripts/smoke.sh: the viewer's release build shows its welcome overlay).
# Everything after the installs runs in a network namespace whose only
# interface is loopback (scripts/loopback_only.sh): no test, fuzz target or
# program reaches beyond this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVRA_BUILD_DIR:-$root/build/ci}
jobs=$(nproc)

bash "$root/scripts/deps.sh" test

# intercept_tls_get_addr=0: see tests/common/sanitizer_defaults.cpp; here it
# also reaches the programs the end-to-end tests start.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# GL tests run on Mesa's software rasteriser without a display; here a missing
# headless GL is a failure, not a skip.
export OVRA_REQUIRE_GL=1
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
# The programs' end-to-end tests (Xvfb, xdotool, a private bus): missing
# tools are a failure here, not a skip.
export OVRA_REQUIRE_E2E=1

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
  -DOVRA_SANITIZE=ON -DOVRA_FUZZ=ON
cmake --build "$build" -j "$jobs"

only_loopback="$root/scripts/loopback_only.sh"

bash "$only_loopback" ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300

bash "$only_loopback" bash "$root/scripts/fuzz.sh" "$build" "${OVRA_FUZZ_SECONDS:-5}"

bash "$only_loopback" bash "$root/scripts/tsan.sh"

bash "$only_loopback" bash "$root/scripts/smoke.sh"
