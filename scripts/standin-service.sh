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
# Seconds a start may take before it counts as failed, however busy the machine.
start_limit=300

# Whether the pid is the stand-in service's: a pid is used again once its process ended, and an
# ended one (a zombie included) names no command.
is_standin() { tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q korimel-standin-service; }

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
    # It says it listens, or ends at once when it cannot (a port another service holds).
    until grep -q "listening on" build/standin-service.log; do
      if ! is_standin "$pid" || [ "$SECONDS" -ge "$start_limit" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -f "$pidfile"
        if grep -q "is already taken" build/standin-service.log; then
          echo "standin-service.sh: port $port is already taken by another service (a stand-in that scripts/run.sh started, perhaps); end it, or start this one on another port with KORIMEL_STANDIN_PORT" >&2
        else
          echo "standin-service.sh: the stand-in service did not start; its log (build/standin-service.log):" >&2
          cat build/standin-service.log >&2
        fi
        exit 1
      fi
      sleep 0.1
    done
    echo "export KORIMEL_API_URL=http://127.0.0.1:$port"
    ;;
  stop)
    stop_started
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
