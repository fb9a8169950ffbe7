#!/usr/bin/env bash
# Installs what is missing, builds, and runs the unit and script tests: the
# command to run before a commit.
#   bash scripts/test.sh          # unit and script tests
#   bash scripts/test.sh --all    # also the longer stages CI runs: a bundled
#                                 # game in a minimal Debian
#                                 # (scripts/bundle-test.sh), the sanitizer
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
(cd build && ctest --output-on-failure -j"$(nproc)")
if $all; then
  bash scripts/bundle-test.sh
  bash scripts/sanitize.sh
fi
