#!/usr/bin/env bash
# Desktop end-to-end tests of the quick-entry shortcut and native notifications: the real
# program under Xvfb, on a private session bus that starts no service by itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
[ -x build/bin/korimel-desktop ] || { echo "build/bin/korimel-desktop is missing: build first"; exit 1; }
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund; })
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session --config-file="$root/tests/e2e/prefs/session-bus.conf" -- \
  node tests/e2e/run.js "${KORIMEL_E2E_LIMIT:-600}" "$root/tests/e2e/prefs/desktop.e2e.js"
