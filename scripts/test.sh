#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then a bundled game
# in a minimal Debian (scripts/bundle-test.sh); then the sanitizer
# stage (scripts/sanitize.sh: the tests again under ASan+UBSan, and every
# fuzz target for 60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
bash scripts/bundle-test.sh
bash scripts/sanitize.sh
