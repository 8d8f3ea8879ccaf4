#!/usr/bin/env bash
# Start-up to the main page's first load, memory (PSS of every process of the program with the
# main page loaded) and the bridge round trip of greet, each against the minimal WebKitGTK
# program in RUNS interleaved pairs (default 7): for start-up and memory it loads the same built
# pages (web/dist, with the hidden quick-entry panel), for the round trip its one page. Prints
# each run with its load average, then the median (min–max) of each side and of the per-pair
# ratio. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-7}
out=$(mktemp -d)
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })

cat >"$out/measure.sh" <<'INNER'
#!/usr/bin/env bash
# Inside Xvfb + a session bus: prints "startup_ms pss_kib" for one start of the given command.
set -euo pipefail
log=$(mktemp)
BENCH_HOLD=1 "$@" >"$log" 2>&1 &
pid=$!
for _ in $(seq 300); do grep -q "first load finished" "$log" && break; sleep 0.05; done
sleep 2  # let the page settle before memory is read
pss=0
for p in $pid $(pgrep -P "$pid" || true) $(for c in $(pgrep -P "$pid" || true); do pgrep -P "$c" || true; done); do
  kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
  pss=$((pss + ${kb:-0}))
done
ms=$(grep -o "first load finished [0-9.]* ms" "$log" | awk '{print $4}')
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "$ms $pss"
INNER
chmod +x "$out/measure.sh"

export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  set -euo pipefail
  out=$1; root=$2; runs=$3
  for i in $(seq "$runs"); do
    echo "korimel $("$out/measure.sh" "$root/build/bin/korimel-desktop" --report-first-load) $(cut -d" " -f1 /proc/loadavg)" >>"$out/figures"
    echo "bare $(BENCH_PAGES="$root/web/dist" "$out/measure.sh" "$out/minimal") $(cut -d" " -f1 /proc/loadavg)" >>"$out/figures"
  done
  for i in $(seq "$runs"); do
    node "$root/bench/roundtrip.mjs" 2>/dev/null >"$out/rt" || true
    load=$(cut -d" " -f1 /proc/loadavg)
    grep -o "round trip [0-9.]*" "$out/rt" | sed "s/^/korimel_rt /; s/\$/ $load/" >>"$out/figures" || true
    grep -o "bridge only [0-9.]*" "$out/rt" | sed "s/^/korimel_bridge /; s/\$/ $load/" >>"$out/figures" || true
    "$out/minimal" 2>&1 | grep -o "round trip [0-9.]*" | sed "s/^/bare_rt /; s/\$/ $(cut -d" " -f1 /proc/loadavg)/" >>"$out/figures" || true
  done
' _ "$out" "$root" "$runs" 2>/dev/null

echo "runs (start-up: side, ms, PSS KiB, load; round trips: side, ms, load):"
cat "$out/figures"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" "));
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs, d) => `${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)})`;
  const col = (side, i) => rows.filter((r) => r[0] === side).map((r) => Number(r[i]));
  const row = (name, a, b, d) => { const n = Math.min(a.length, b.length); a = a.slice(0, n); b = b.slice(0, n);
    console.log(`| ${name} | ${n} | ${f(a, d)} | ${f(b, d)} | ${f(a.map((x, i) => x / b[i]), 2)} |`); };
  const loads = rows.map((r) => Number(r.at(-1)));
  console.log(`\nload average (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
  console.log("| figure | pairs | program | minimal WebKitGTK | program / minimal, per pair |\n|---|---|---|---|---|");
  row("start-up to the main page first load, ms (same pages)", col("korimel", 1), col("bare", 1), 0);
  row("PSS of all processes, page loaded, MiB (same pages)", col("korimel", 2).map((x) => x / 1024), col("bare", 2).map((x) => x / 1024), 0);
  row("round trip of greet vs a bare script message, ms", col("korimel_rt", 3), col("bare_rt", 3), 3);
  row("round trip of the bridge alone (shell:app.name), ms", col("korimel_bridge", 3), col("bare_rt", 3), 3);
' "$out/figures"
rm -rf "$out"
