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
# shellcheck source=scripts/standin-ready.sh
source scripts/standin-ready.sh

# Ends the service this script started, if it still runs, and waits until it is gone: the port is
# free only then.
stop_started() {
  [ -f "$pidfile" ] || return 0
  local pid waited=0
  pid=$(cat "$pidfile")
  if [ -n "$pid" ] && is_standin "$pid"; then
    kill "$pid" 2>/dev/null || true
    while is_standin "$pid"; do
      [ "$waited" -eq 100 ] && kill -KILL "$pid" 2>/dev/null
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  rm -f "$pidfile"
}

case "${1:-start}" in
  start)
    [ -x "$bin" ] || { echo "build the project first ($bin is missing)" >&2; exit 1; }
    # The one this script started before gives the port up first: it is gone, not only told to go.
    stop_started
    "$bin" --port "$port" --state build/standin-service.json \
      --account artist@korimel.test:korimel-demo >build/standin-service.log 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    if ! await_standin standin-service.sh "$pid" "$port" build/standin-service.log; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      rm -f "$pidfile"
      exit 1
    fi
    echo "export KORIMEL_API_URL=http://127.0.0.1:$port"
    ;;
  stop)
    stop_started
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
