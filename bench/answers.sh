#!/usr/bin/env bash
# Answers of hostile Markdown shapes, and plain ones of the same sizes, opened in the real web
# view (bench/answers.mjs); SHAPES and SIZES (in KB) choose the cases. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
figures=$(mktemp)
BENCH_OUT=$figures xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/answers.mjs >/dev/null 2>&1 || true
cat "$figures"
rm -f "$figures"
