#!/usr/bin/env bash
# Serves a page made by scripts/web.sh on http://127.0.0.1:PORT/ (default
# 8080) until interrupted.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [PORT]" >&2
  exit 2
fi
[ -f "$1/index.html" ] || { echo "web-serve: $1 has no index.html (make it with scripts/web.sh)" >&2; exit 2; }
port=${2:-8080}
echo "web-serve: http://127.0.0.1:$port/"
exec python3 -m http.server --bind 127.0.0.1 --directory "$1" "$port"
