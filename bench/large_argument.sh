#!/usr/bin/env bash
# A 44.7 MB argument (a pasted image as Base64 text) through the program's bridge (`greet`,
# which refuses a name that long at once) against a bare script message of the same size in
# the minimal WebKitGTK program, RUNS interleaved pairs (default 7), each call the mean of 5 after a
# warm-up; prints each run with the load average, then the median (min–max) of each side and of
# the per-pair ratio. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-7}
bytes=${BENCH_ARG_BYTES:-44700000}
out=$(mktemp -d)
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })

export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state" BENCH_ARG_BYTES="$bytes"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  out=$1; root=$2; runs=$3
  for i in $(seq "$runs"); do
    node "$root/bench/large_argument.mjs" 2>/dev/null | grep -o "large argument [0-9.]*" | sed "s/^/korimel /; s/\$/ $(cut -d" " -f1 /proc/loadavg)/" >>"$out/figures" || true
    "$out/minimal" 2>&1 | grep -o "large argument [0-9.]*" | sed "s/^/bare /; s/\$/ $(cut -d" " -f1 /proc/loadavg)/" >>"$out/figures" || true
  done
' _ "$out" "$root" "$runs" 2>/dev/null

echo "runs (side, ms, load average):"
cat "$out/figures"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" "));
  const side = (s) => rows.filter((r) => r[0] === s).map((r) => Number(r[3]));
  const [k, b] = [side("korimel"), side("bare")];
  const n = Math.min(k.length, b.length);
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs, d) => `${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)})`;
  const loads = rows.map((r) => Number(r[4]));
  console.log(`\n${n} pairs of ${process.argv[2]} bytes, load average (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
  console.log("| figure | program | bare | program / bare, per pair |\n|---|---|---|---|");
  console.log(`| round trip, ms | ${f(k.slice(0, n), 0)} | ${f(b.slice(0, n), 0)} | ${f(k.slice(0, n).map((x, i) => x / b[i]), 2)} |`);
' "$out/figures" "$bytes"
rm -rf "$out"
