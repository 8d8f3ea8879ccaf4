#!/usr/bin/env bash
# Screenshots of the main screens in the real program under Xvfb, into docs/screenshots/ (or the
# folder given). Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -x build/bin/korimel-desktop ] || { echo "build/bin/korimel-desktop is missing: build first"; exit 1; }
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund; })
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  node "$root/tests/e2e/screenshots.js" "${1:-$root/docs/screenshots}"
