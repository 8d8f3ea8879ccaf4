#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service on loopback (when it is part of
# the build) and opens the program. With no display it runs under Xvfb in a private session bus,
# leaves a screenshot of the main window in build/screenshot.png and ends what it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
# The program and the stand-ins only: the test suites are the test command's.
KORIMEL_BUILD_TESTS=OFF bash scripts/build.sh

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The stand-in service, when the build has it, answers on loopback in place of the real one.
standin=""
for candidate in build/bin/korimel-standin-service build/bin/standin-service; do
  [ -x "$candidate" ] && standin=$candidate && break
done
if [ -n "$standin" ]; then
  port=${KORIMEL_STANDIN_PORT:-8787}
  # The ready-made account the README names; state kept between runs.
  "$standin" --port "$port" --state build/standin-service.json \
    --account artist@korimel.test:korimel-demo >build/standin-service.log 2>&1 &
  standin_pid=$!
  pids+=("$standin_pid")
  # The program is opened once the service listens; one that cannot ends this command.
  # shellcheck source=scripts/standin-ready.sh
  source scripts/standin-ready.sh
  await_standin run.sh "$standin_pid" "$port" build/standin-service.log || exit 1
  export KORIMEL_API_URL="http://127.0.0.1:$port"
  echo "Stand-in service on $KORIMEL_API_URL (log: build/standin-service.log)"
else
  echo "No stand-in service in this build; the program starts without one."
fi

program="$root/build/bin/korimel-desktop"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$program" "$@"
  exit $?
fi

# Headless: a virtual display, a private session bus, one screenshot once the page is shown.
# Xvfb takes a free display itself and writes its number once it accepts clients.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >build/xvfb.log 2>&1 &
xvfb=$!
pids+=("$xvfb")
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$display_file")
rm -f "$display_file"
if [ -z "$display" ] || ! kill -0 "$xvfb" 2>/dev/null; then
  echo "run.sh: the virtual display (Xvfb) did not start; its output is in build/xvfb.log:" >&2
  cat build/xvfb.log >&2
  exit 1
fi
export DISPLAY=":$display"
# NOTE: a screenshot of the X display needs WebKit's non-composited rendering under Xvfb.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# The picture is taken once the program says the page's first screen is on the display, however
# long a busy machine takes; one that never comes within the limit, or a program that ends first,
# fails the command.
screen_limit=300
# The session bus, and the services it starts for the program (accessibility, the keyring), report
# each start and their settings on their output, which goes to build/session-bus.log; the steps
# below write to the terminal (descriptor 3), and a failure of the session shows that log too.
status=0
dbus-run-session -- bash -c '
  exec 2>&3
  "$1" --report-first-screen >build/program.log 2>&1 &
  pid=$!
  trap "kill -TERM $pid 2>/dev/null; wait $pid" EXIT
  until grep -q "first screen shown" build/program.log; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh: the program ended before its page showed its first screen (program log: build/program.log)" >&2
      exit 3
    fi
    if [ "$SECONDS" -ge "$2" ]; then
      echo "run.sh: the page did not show its first screen within $2 s (program log: build/program.log)" >&2
      exit 3
    fi
    sleep 0.1
  done
  import -window root build/screenshot.png
  # A picture of one colour is a display the page never reached.
  if [ "$(identify -format %k build/screenshot.png)" = 1 ]; then
    echo "run.sh: the picture of the display is all one colour: build/screenshot.png (program log: build/program.log)" >&2
    exit 3
  fi
  trap - EXIT
  kill -TERM "$pid"; wait "$pid"
' _ "$program" "$screen_limit" 3>&2 >build/session-bus.log 2>&1 || status=$?
if [ "$status" = 3 ]; then
  exit 1
elif [ "$status" != 0 ]; then
  echo "run.sh: the program's session failed (program log: build/program.log); the session bus said:" >&2
  cat build/session-bus.log >&2
  exit 1
fi
echo "Screenshot of the main window: build/screenshot.png (program log: build/program.log)"
