#!/usr/bin/env bash
# The web process at rest with the composer focused over a session of answers, against the bare
# WebKitGTK program with a focused text area (bench/caret.mjs), RUNS times (default 3), each in a
# fresh Xvfb and session bus; prints the JSON lines. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)
for _ in $(seq "${RUNS:-3}"); do
  BARE="$out/minimal" BENCH_OUT="$out/figures" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/caret.mjs >/dev/null 2>&1 || true
done
cat "$out/figures"
