#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the unit and
# script tests once more against the other script VM, PUC Lua 5.1, in
# build-lua51/ (the default build runs LuaJIT); then the sanitizer stage
# (scripts/sanitize.sh: the tests again under ASan+UBSan, and every fuzz
# target for 60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
cmake -S . -B build-lua51 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVAN_LUA=lua51 -DTREVAN_BENCH=OFF >/dev/null
cmake --build build-lua51 -j"$(nproc)" --target trevan unit_tests
(cd build-lua51 && ctest --output-on-failure -j"$(nproc)" -E '^tool/')
bash scripts/sanitize.sh
