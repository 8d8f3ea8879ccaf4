#!/usr/bin/env bash
# Builds the pages (when present) and the native program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -f web/package.json ]; then
  bash scripts/web-install.sh
  # The pages are built again only when what they are built from changed: every file under web/
  # but the installed packages and the built pages, and the lock the packages were installed from.
  stamp="$root/build/pages.inputs"
  inputs=$(cd web && {
    find . \( -path ./node_modules -o -path ./dist \) -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
    sha256sum node_modules/.korimel-lock
  } | sha256sum | cut -d' ' -f1)
  if [ -f web/dist/index.html ] && [ -f web/dist/quick-pane.html ] && [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ]; then
    echo "The pages are up to date (web/dist): not built again."
  else
    rm -f "$stamp"
    (cd web && npm run build)
    mkdir -p "$root/build"
    echo "$inputs" >"$stamp"
  fi
fi
# KORIMEL_BUILD_TESTS=OFF leaves the native suites out (the test command runs them in its
# sanitizer build instead).
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_BUILD_TESTS="${KORIMEL_BUILD_TESTS:-ON}" >/dev/null
jobs=$(nproc)
ninja -C "$root/build" -j "$jobs"
