#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given
# number of seconds on its committed seeds, then prints one line per target:
# executions, coverage (edges) and features, corpus size.
#
#   fuzz/run.sh [seconds] [target ...]     # default: 60 s, every target
#
# New inputs go to build-fuzz/corpus/<target>/ (kept between runs), so the
# committed seeds in fuzz/corpus/<target>/ are only read. Findings are
# written to build-fuzz/artifacts/ and make the script fail. FUZZ_SEED=<n>
# makes the run repeatable (libFuzzer draws a new seed otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow,fuzzer-no-link"
flags+=" -fno-sanitize-recover=undefined"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_TESTING=OFF -DTREVAN_BENCH=OFF \
  -DTREVAN_FUZZ=ON "${launcher[@]}" >/dev/null
mkdir -p build-fuzz/logs
if ! cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >build-fuzz/logs/build.log 2>&1; then
  tail -30 build-fuzz/logs/build.log
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
root=$PWD
mkdir -p build-fuzz/artifacts build-fuzz/run
failed=0
for t in "${targets[@]}"; do
  work=$root/build-fuzz/corpus/$t
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/build-fuzz/artifacts/$t-")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="$root/fuzz/dict/$t.dict")
  [ -n "${FUZZ_SEED:-}" ] && args+=(-seed="$FUZZ_SEED")
  # A target may ask for more libFuzzer options in a "// fuzz-args:" line.
  read -r -a extra <<<"$(sed -n 's|^// fuzz-args: *||p' "fuzz/targets/$t.cpp")"
  args+=("${extra[@]}")
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("$root/fuzz/corpus/$t")
  log=build-fuzz/logs/$t.log
  # Run from build-fuzz/run/, where the engine's memory dump of an abandoned
  # load lands; each target's input file is named after its process and
  # removed once it ends, so targets may run side by side.
  (cd build-fuzz/run && exec "$root/build-fuzz/fuzz/fuzz_$t" "${args[@]}" "$work" "${seeds[@]}") >"$log" 2>&1 &
  pid=$!
  status=0
  wait $pid || status=$?
  rm -f "/tmp/trevan_fuzz_$pid".* "/dev/shm/trevan_fuzz_$pid".*
  if [ $status -ne 0 ]; then
    failed=1
    echo "fuzz_$t: FINDING (see $log and build-fuzz/artifacts/)"
    grep -m5 -E 'ERROR|runtime error|abort|Fatal' "$log" || true
    continue
  fi
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*$')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*$')
  corp=$(grep -o 'corp: [0-9]*' <<<"$last" | grep -o '[0-9]*$')
  printf 'fuzz_%-10s %4ss  %9s execs  cov %5s  ft %6s  corpus %5s\n' "$t" "$seconds" "$execs" "$cov" "$ft" "$corp"
done
exit $failed
