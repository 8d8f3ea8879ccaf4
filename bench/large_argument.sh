#!/usr/bin/env bash
# A 44.7 MB argument (a pasted image as Base64 text) through the program's bridge (`greet`,
# which refuses a name that long at once) against a bare script message of the same size in
# the minimal WebKitGTK program, in the same run. Replaces the section "Large argument" of
# docs/benchmarks.md. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-7}
bytes=${BENCH_ARG_BYTES:-44700000}
out=$(mktemp -d)
gcc -O2 -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1)
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })

export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state" BENCH_ARG_BYTES="$bytes"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  out=$1; root=$2; runs=$3
  for i in $(seq "$runs"); do
    node "$root/bench/large_argument.mjs" 2>/dev/null | grep -o "large argument [0-9.]*" | sed "s/^/korimel /" >>"$out/figures" || true
    "$out/minimal" 2>&1 | grep -o "large argument [0-9.]*" | sed "s/^/bare /" >>"$out/figures" || true
  done
' _ "$out" "$root" "$runs" 2>/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
k=$(awk '$1=="korimel" {print $4}' "$out/figures" | median)
b=$(awk '$1=="bare" {print $4}' "$out/figures" | median)
ratio=$(awk -v a="$k" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
# Each pair's ratio (the program's run against the bare run that followed it): median and spread.
pairs=$(awk '$1=="korimel" {k[++n]=$4} $1=="bare" {b[++m]=$4}
  END { for (i = 1; i <= n && i <= m; i++) if (b[i] > 0) printf "%.2f\n", k[i] / b[i] }' "$out/figures")
pair_median=$(echo "$pairs" | median)
pair_spread=$(echo "$pairs" | sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s–%s", lo, hi}')
pair_list=$(echo "$pairs" | paste -sd' ')
cp "$out/figures" "${KEEP_FIGURES:-/dev/null}" 2>/dev/null || true

[ -f docs/benchmarks.md ] || echo "# Benchmarks" >docs/benchmarks.md
cat >"$out/section" <<MD
## Large argument

Written by \`bench/large_argument.sh\` ($(date -u +%Y-%m-%d), $(nproc) cores, Xvfb, median of
$runs runs, each the mean of 5 calls after a warm-up, load average $(cut -d' ' -f1 /proc/loadavg) at the end). $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB of Base64 text,
the size of a pasted image, as the argument of \`greet\` (which refuses a name that long at once)
against the same text posted as a bare script message to the minimal WebKitGTK program, whose
handler reads it as a string and answers.

| measure | program | minimal WebKitGTK | ratio | target |
|---|---|---|---|---|
| round trip of a ${bytes}-byte argument | ${k} ms | ${b} ms | ${ratio} | ≤ 1.3 |

Ratio of each interleaved pair: ${pair_list} (median ${pair_median}, ${pair_spread}).

The program's side adds the page's JSON text of the call, the bridge's reading of it (one pass
straight into the value, the string copied once from the message; nlohmann's reader alone took
3 to 10 s for it) and the command's own argument check.

MD
# In place of its former self (at the end when there is none): the other sections stay put.
awk -v section="$out/section" '
  function put() { while ((getline line < section) > 0) print line; placed = 1 }
  /^## Large argument/ { put(); skip = 1; next }
  skip && /^## / { skip = 0 }
  skip { next }
  { print }
  END { if (!placed) while ((getline line < section) > 0) print line }
' docs/benchmarks.md >"$out/doc"
cp "$out/doc" docs/benchmarks.md
tail -15 docs/benchmarks.md
rm -rf "$out"
