#!/usr/bin/env bash
# The pages outside the program, on their demo back-end, in Debian's Chromium (through
# playwright-core, which downloads no browser), served from web/dist on loopback. Under the
# desktop tests' runner: an overall limit, and no process of the run left behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f web/dist/index.html ] || { echo "web/dist is missing: build the pages first"; exit 1; }
(cd tests/demo && { [ -d node_modules ] || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund; })
# The step's own limit (seconds) lies past a case's waits, each bounded by the hang limit
# (KORIMEL_TEST_HANG_LIMIT, five minutes unless given), so a hang is named by what it waited for.
exec node tests/e2e/run.js "${KORIMEL_DEMO_LIMIT:-900}" tests/demo/demo.test.js
