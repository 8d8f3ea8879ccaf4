#!/usr/bin/env bash
# Builds the pages (when present) and the native program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -f web/package.json ]; then
  bash scripts/web-install.sh
  (cd web && npm run build)
fi
# KORIMEL_BUILD_TESTS=OFF leaves the native suites out (the test command runs them in its
# sanitizer build instead).
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_BUILD_TESTS="${KORIMEL_BUILD_TESTS:-ON}" >/dev/null
jobs=$(nproc)
ninja -C "$root/build" -j "$jobs"
