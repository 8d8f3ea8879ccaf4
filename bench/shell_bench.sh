#!/usr/bin/env bash
# Start-up to the main page's first load, memory (PSS of every process of the program with the
# main page loaded) and the bridge round trip of greet, each against a minimal WebKitGTK program
# measured in the same run; then bench/large_argument.sh. Writes the figures into its own section
# of docs/benchmarks.md (the other sections are other scripts' and stay). Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-5}
out=$(mktemp -d)
gcc -O2 -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1)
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
    echo "korimel $("$out/measure.sh" "$root/build/bin/korimel-desktop" --report-first-load)" >>"$out/figures"
    echo "bare $("$out/measure.sh" "$out/minimal")" >>"$out/figures"
  done
  for i in $(seq "$runs"); do
    node "$root/bench/roundtrip.mjs" 2>/dev/null >"$out/rt" || true
    grep -o "round trip [0-9.]*" "$out/rt" | sed "s/^/korimel_rt /" >>"$out/figures" || true
    grep -o "bridge only [0-9.]*" "$out/rt" | sed "s/^/korimel_bridge /" >>"$out/figures" || true
    "$out/minimal" 2>&1 | grep -o "round trip [0-9.]*" | sed "s/^/bare_rt /" >>"$out/figures" || true
  done
' _ "$out" "$root" "$runs" 2>/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
k_start=$(awk '$1=="korimel" {print $2}' "$out/figures" | median)
b_start=$(awk '$1=="bare" {print $2}' "$out/figures" | median)
k_pss=$(awk '$1=="korimel" {print $3}' "$out/figures" | median)
b_pss=$(awk '$1=="bare" {print $3}' "$out/figures" | median)
k_rt=$(awk '$1=="korimel_rt" {print $4}' "$out/figures" | median)
b_rt=$(awk '$1=="bare_rt" {print $4}' "$out/figures" | median)
k_bridge=$(awk '$1=="korimel_bridge" {print $4}' "$out/figures" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

cat >"$out/section" <<MD
## Start-up, memory and round trips

Written by \`bench/shell_bench.sh\` ($(date -u +%Y-%m-%d), $(nproc) cores, Xvfb, non-composited
rendering, median of $runs runs). The reference is a minimal WebKitGTK program
(\`bench/minimal_webkit.c\`) showing one page from a custom scheme with one reply-capable message
handler, measured in the same run.

| measure | program | minimal WebKitGTK | ratio | target |
|---|---|---|---|---|
| start-up to the main page's first load | ${k_start} ms | ${b_start} ms | $(ratio "$k_start" "$b_start") | ≤ 1.2 |
| memory, PSS of all processes, page loaded | $((k_pss / 1024)) MiB | $((b_pss / 1024)) MiB | $(ratio "$k_pss" "$b_pss") | ≤ 1.15 |
| round trip: \`greet\` through the bridge vs a bare script message | ${k_rt} ms | ${b_rt} ms | $(ratio "$k_rt" "$b_rt") | ≤ 1.5 |
| round trip of the bridge alone (\`shell:app.name\`) | ${k_bridge} ms | ${b_rt} ms | $(ratio "$k_bridge" "$b_rt") | |

\`greet\` writes one info log line per call (console and log file), which the bare handler does
not; the second round-trip row shows the bridge without it. The program's round trips run in a
WebDriver session (automation mode); the bare one does not. The program's figures include its
second, hidden page (the quick-entry panel) and the asynchronous runtime's threads. Absolute
times depend on the machine's load: compare the ratios of one run.

MD
# The section in place of its former self, or after the title when the file has none yet.
[ -f docs/benchmarks.md ] || printf '# Benchmarks\n\n' >docs/benchmarks.md
awk -v section="$out/section" '
  function put() { while ((getline line < section) > 0) print line; placed = 1 }
  /^## Start-up, memory and round trips/ { put(); skip = 1; next }
  skip && /^## / { skip = 0 }
  skip { next }
  { print }
  END { if (!placed) exit 3 }
' docs/benchmarks.md >"$out/doc" || { [ $? -eq 3 ] && { head -n 2 docs/benchmarks.md; cat "$out/section"; tail -n +3 docs/benchmarks.md; } >"$out/doc"; }
cp "$out/doc" docs/benchmarks.md
rm -rf "$out"
# The large-argument section (its own script) follows the table above.
bash bench/large_argument.sh >/dev/null
sed -n '/^## Start-up, memory and round trips/,/^## /p' docs/benchmarks.md
