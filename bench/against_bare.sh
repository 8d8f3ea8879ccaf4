#!/usr/bin/env bash
# Runs a benchmark script (bench/idle.mjs, bench/memory.mjs) on the program, then on the bare
# WebKitGTK program (BARE) once for each kind of page in BARES (default "screen": the screen that
# run left, SNAPSHOT; "live": the program's built pages; see bench/bare.mjs), in turn, RUNS times
# (default 7), each a fresh process inside Xvfb and a session bus; prints their JSON lines, each
# with the load average at its start and end, then the pairs' summary (bench/pairs.mjs).
#   bench/against_bare.sh <script.mjs> [NAME=value ...]   (the settings go to the program's run)
# Needs a built program and web/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
script=$1
shift
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)
export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache"
run() { xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- env "$@" node "$script" >/dev/null 2>&1 || true; }
for _ in $(seq "${RUNS:-7}"); do
  # The figures go to a file of their own: on the shared terminal the program's log can cut them.
  rm -rf "$out/screen"
  run BENCH_OUT="$out/figures" SNAPSHOT="$out/screen" "$@"
  if [ -f "$out/screen/index.html" ]; then
    for pages in ${BARES:-screen}; do run BENCH_OUT="$out/figures" BARE="$out/minimal" BARE_PAGES="$pages" SNAPSHOT="$out/screen"; done
  fi
done
cat "$out/figures"
echo
node bench/pairs.mjs "$(basename "$script" .mjs)" "$out/figures"
