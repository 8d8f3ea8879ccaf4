#!/usr/bin/env bash
# Desktop end-to-end tests: WebKitWebDriver drives the real program under Xvfb inside a private
# session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
[ -x build/bin/korimel-desktop ] || { echo "build/bin/korimel-desktop is missing: build first"; exit 1; }
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund; })
# The step's own limit (seconds): past it the watchdog names the tests still running and ends
# them with everything they started.
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  node tests/e2e/run.js "${KORIMEL_E2E_LIMIT:-3000}" "$root/tests/e2e/"
