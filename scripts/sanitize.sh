#!/usr/bin/env bash
# The sanitizer stage of CI: the unit and script tests once more in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow
# included, every finding fatal) in build-asan/, then every fuzz target for
# FUZZ_SECONDS (default 30) on its corpus (fuzz/run.sh, clang). Each stage's
# time is printed at the end. The fuzzers start from a fixed seed (FUZZ_SEED,
# default 1), so a run of a commit repeats the inputs tried when it was
# checked; longer runs with fresh seeds are fuzz/run.sh's own job.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-30}
times=()
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-28s %4d s' "$name" $((SECONDS - start)))")
}

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build_asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTREVAN_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build build-asan -j"$(nproc)" >/dev/null
}

# Leaks are reported by the engine's own memory report; the system's GL and
# X libraries keep blocks until exit, which the leak checker would flag.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage "ASan+UBSan build" build_asan
stage "ASan+UBSan tests" ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 -LE web
unset ASAN_OPTIONS UBSAN_OPTIONS
export FUZZ_SEED=${FUZZ_SEED:-1}
stage "fuzz targets (${fuzz_seconds} s each)" fuzz/run.sh "$fuzz_seconds"

echo "--- sanitizer stage times ---"
printf '%s\n' "${times[@]}"
