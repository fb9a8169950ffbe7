#!/usr/bin/env bash
# The browser build's tests (tests/web/): installs what they need on a fresh
# Debian machine (Emscripten and the rest through scripts/web.sh, Chromium,
# playwright-core from npm), makes the pages of the template, the demo and the
# small games of tests/web/games, and runs the tests in headless Chromium.
# The desktop build (build/trevan, made by scripts/build.sh when missing)
# gives the demo's reference log and screenshot. Bounded by WEB_TEST_TIMEOUT
# seconds (default 900).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

need=()
command -v chromium >/dev/null || need+=(chromium)
command -v npm >/dev/null || need+=(npm)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
[ -x build/trevan ] || bash scripts/build.sh

pages="$repo/build-web/test-pages"
rm -rf "$pages"
mkdir -p "$pages"
# Clean copies: what runs leave in a game folder (log, saves) stays out.
copy() {
  rm -rf "$pages/src/$2"
  mkdir -p "$pages/src"
  cp -r "$1" "$pages/src/$2"
  rm -f "$pages/src/$2"/{trevan.log,memory.txt,*.kvs,*.sav,*.db}
}
copy examples/template template
copy examples/demo demo
# The small games of the tests are laid over the template (its font) with
# one of the demo's sounds.
for g in tests/web/games/*/; do
  name=$(basename "$g")
  copy examples/template "$name"
  mkdir -p "$pages/src/$name/sounds"
  cp examples/demo/sounds/pickup.wav "$pages/src/$name/sounds/"
  cp -r "$g/." "$pages/src/$name/"
done
for g in "$pages"/src/*/; do
  bash scripts/web.sh "$g" "$pages/$(basename "$g")" >/dev/null
done

WEB_PAGES="$pages" TREVAN="$repo/build/trevan" timeout "${WEB_TEST_TIMEOUT:-900}" \
  node --test --test-concurrency=1 tests/web/
