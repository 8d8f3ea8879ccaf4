#!/usr/bin/env bash
# Run-event stream benchmark: starts the stand-in service on loopback, streams through the
# native stream reader into a counting channel and prints frames per second and the latency
# from the stand-in's write to the channel at 1,000 events/s. Not a test: figures only.
#   bench/streams.sh [FRAMES] [LATENCY_EVENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
ninja -C "$build" -j3 korimel-standin-service korimel-bench-streams >/dev/null
log=$(mktemp)
"$build/bin/korimel-standin-service" --port 0 --account bench@example.com:bench-password >"$log" &
standin=$!
trap 'kill $standin 2>/dev/null; wait $standin 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  url=$(sed -n 's/^listening on //p' "$log")
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "the stand-in did not start" >&2; exit 1; }
"$build/korimel-bench-streams" "$url" bench@example.com bench-password "${1:-200000}" "${2:-10000}"
