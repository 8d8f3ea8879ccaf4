#!/usr/bin/env bash
# The timeline's replay of a 5,000-event history and a live run of 1,000 deltas per second in the
# real web view, RUNS times (default 3), each in a fresh program inside Xvfb and a session bus.
# Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
for _ in $(seq "${RUNS:-3}"); do
  # The figures go to a file of their own: on the shared terminal the program's log can cut them.
  figures=$(mktemp)
  BENCH_OUT=$figures xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/timeline.mjs >/dev/null 2>&1 || true
  cat "$figures"
  rm -f "$figures"
done
