#!/usr/bin/env bash
# Installs what is missing, builds, and runs the unit and script tests: the
# command to run before a commit.
#   bash scripts/test.sh          # unit and script tests
#   bash scripts/test.sh --all    # also the longer stages CI runs: the unit
#                                 # and script tests once more against the
#                                 # other script VM, PUC Lua 5.1, in
#                                 # build-lua51/ (the default build runs
#                                 # LuaJIT); a bundled game in a minimal
#                                 # Debian (scripts/bundle-test.sh); the
#                                 # browser build and its tests in Chromium
#                                 # (scripts/web-test.sh, the ctest
#                                 # label web); the sanitizer
#                                 # build with its tests and every fuzz
#                                 # target (scripts/sanitize.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
all=false
case "${1:-}" in
  "") ;;
  --all) all=true ;;
  *) echo "usage: bash scripts/test.sh [--all]" >&2; exit 2 ;;
esac
bash scripts/deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" -LE web)
if $all; then
  cmake -S . -B build-lua51 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVAN_LUA=lua51 -DTREVAN_BENCH=OFF >/dev/null
  cmake --build build-lua51 -j"$(nproc)" --target trevan unit_tests fontbake tmx2btm
  (cd build-lua51 && ctest --output-on-failure -j"$(nproc)" -E '^tool/' -LE web)
  bash scripts/bundle-test.sh
  # The browser build and its tests (scripts/web-test.sh), within 30 minutes.
  (cd build && ctest --output-on-failure -L web)
  bash scripts/sanitize.sh
fi
