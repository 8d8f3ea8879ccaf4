#!/usr/bin/env bash
# The benchmark programs compile against today's code (built, not run: their figures are taken
# by hand with bench/*.sh on a quiet machine). At normal priority, as a step of its own: niced, it
# starved beside other work on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
ninja -C build -j "$(nproc)" benchmarks
# The page benchmarks are scripts, not built: each at least parses.
for f in bench/*.mjs; do node --check "$f"; done
