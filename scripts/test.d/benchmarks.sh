#!/usr/bin/env bash
# The benchmark programs compile against today's code (built, not run: their figures are taken
# by hand with bench/*.sh on a quiet machine).
set -euo pipefail
cd "$(dirname "$0")/../.."
nice ninja -C build -j "$(nproc)" benchmarks
