#!/usr/bin/env bash
# Typing in the composer: key press to the drawn character with no run and while a run streams
# 1,000 deltas a second, RUNS times (default 3), each in a fresh program inside Xvfb and a
# session bus. Needs a built program; a failed run says why and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
for _ in $(seq "${RUNS:-3}"); do
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/composer_typing.mjs 2> >(grep -i "benchmark failed" >&2) | grep '^{'
done
