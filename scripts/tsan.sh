#!/usr/bin/env bash
# The tests of the code that runs on several threads (scheduler, log,
# memory accounting, frame clock, HTTP with its local test server) under
# ThreadSanitizer, in build-tsan/.
# Tests of later threaded modules join by adding their suite to FILTER.
set -euo pipefail
cd "$(dirname "$0")/.."
FILTER=${FILTER:-'Async*:Log*:Memory*:FrameClock*:Http*'}
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=thread"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DTREVAN_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-tsan -j"$(nproc)" --target unit_tests >/dev/null
cd build-tsan/tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ./unit_tests --gtest_filter="$FILTER" --gtest_death_test_style=threadsafe
