#!/usr/bin/env bash
# Builds the pages (when present) and the native program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -f web/package.json ]; then
  (cd web && { [ -d node_modules ] || npm ci --no-audit --no-fund; } && npm run build)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc)
ninja -C "$root/build" -j "$jobs"
