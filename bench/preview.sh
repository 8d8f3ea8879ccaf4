#!/usr/bin/env bash
# A 20 MB preview model (MODEL_MB=0: the stand-in's own 1.5 KB one) opened from a chat link to
# its first drawn frame in the real web view, with the bridge's share and what each part of the
# opening held the page's thread (beside a fixed piece of work timed on it just before, the
# control), RUNS times (default 3), each in a fresh program inside Xvfb and a session bus. Needs
# a built program and pages. A run that fails says why on its error output.
# NODES=n or MODEL=texture8k|textures9995|sparse|instances|turned open a heavy model instead (see
# bench/preview.mjs): the time until it is drawn or failed, the longest frame gap meanwhile and
# the web process's memory; DRAG=1 then turns it by a drag (NODES=1 DRAG=1: the control).
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
for _ in $(seq "${RUNS:-3}"); do
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/preview.mjs 2>/tmp/korimel-bench-preview.err | grep '^{' ||
    { echo "the run failed:" >&2; grep -v '^\[' /tmp/korimel-bench-preview.err | tail -5 >&2; exit 1; }
done
