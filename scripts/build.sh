#!/usr/bin/env bash
# Builds the pages (when present) and the native program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -f web/package.json ]; then
  # Reinstall when the lock file changed since the last install, not only when nothing is there.
  (cd web && { cmp -s package-lock.json node_modules/.korimel-lock 2>/dev/null ||
      { npm ci --no-audit --no-fund && cp package-lock.json node_modules/.korimel-lock; }; } && npm run build)
fi
# KORIMEL_BUILD_TESTS=OFF leaves the native suites out (the test command runs them in its
# sanitizer build instead).
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_BUILD_TESTS="${KORIMEL_BUILD_TESTS:-ON}" >/dev/null
jobs=$(nproc)
ninja -C "$root/build" -j "$jobs"
