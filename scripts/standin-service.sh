#!/usr/bin/env bash
# Starts or stops the stand-in Korimel service on loopback, with a ready-made account
# (artist@korimel.test / korimel-demo), keeping its state in build/standin-service.json.
#   eval "$(bash scripts/standin-service.sh start)"   # exports KORIMEL_API_URL
#   bash scripts/standin-service.sh stop
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin/korimel-standin-service
pidfile=build/standin-service.pid
port="${KORIMEL_STANDIN_PORT:-8787}"
case "${1:-start}" in
  start)
    [ -x "$bin" ] || { echo "build the project first ($bin is missing)" >&2; exit 1; }
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      kill "$(cat "$pidfile")"; sleep 0.2
    fi
    "$bin" --port "$port" --state build/standin-service.json \
      --account artist@korimel.test:korimel-demo >build/standin-service.log 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 50); do
      grep -q "listening on" build/standin-service.log 2>/dev/null && break
      sleep 0.1
    done
    grep -q "listening on" build/standin-service.log || { cat build/standin-service.log >&2; exit 1; }
    echo "export KORIMEL_API_URL=http://127.0.0.1:$port"
    ;;
  stop)
    if [ -f "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; rm -f "$pidfile"; fi
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
