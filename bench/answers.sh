#!/usr/bin/env bash
# Answers of hostile Markdown shapes, and written ones of the same sizes, opened in the real web
# view (bench/answers.mjs); SHAPES and SIZES (in KB) choose the cases, ROUNDS (default 7) how many
# interleaved pairs of each shape with the CONTROL answer of its size (default plain: paragraphs,
# a list, a table and code, new text each round); PAGE_PARSE (default plain) the shapes also
# parsed on the page's own thread after they are drawn. Prints each answer's line, then for each
# shape and size the median (min–max) of each side and of the per-pair ratio, and for the shapes
# parsed on the page's thread: click to drawn through the worker against that parse alone, in the
# same run, and a new worker of the page's script: its start and the same parse in it.
# Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
ROUNDS=${ROUNDS:-7} BENCH_OUT=$figures xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/answers.mjs >/dev/null 2>&1 || true
cat "$figures"
node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  for (const e of lines.filter((l) => l.error)) console.log(`failed: ${e.error}`);
  const ok = lines.filter((l) => !l.error && l.ms >= 0);
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs, d = 0) => xs.length ? `${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)})` : "—";
  const loads = ok.map((l) => l.load);
  console.log(`\nload average (1 min) ${loads.length ? `${Math.min(...loads)}–${Math.max(...loads)}` : "—"}`);
  const keys = [...new Set(ok.filter((l) => !l.control).map((l) => `${l.shape} ${l.bytes}`))];
  if (keys.length) console.log("| answer | pairs | click to drawn, ms: shape | control | shape / control | longest main-thread stretch, ms: shape | control | shape / control | web process once drawn, MiB: shape | control |\n|---|---|---|---|---|---|---|---|---|---|");
  for (const key of keys) {
    const [shape, bytes] = key.split(" ");
    const pairs = ok.filter((l) => l.shape === shape && l.bytes === Number(bytes))
      .map((l) => [l, ok.find((p) => p.control && p.bytes === l.bytes && p.round === l.round)]).filter(([, p]) => p);
    const col = (k) => [pairs.map(([l]) => l[k]), pairs.map(([, p]) => p[k]), pairs.map(([l, p]) => l[k] / Math.max(p[k], 1))];
    const [a, b, r] = col("ms"), [c, d, q] = col("longestMs"), [m, n] = col("webMiB");
    console.log(`| ${shape}, ${Number(bytes) / 1024} KB | ${pairs.length} | ${f(a)} | ${f(b)} | ${f(r, 2)} | ${f(c)} | ${f(d)} | ${f(q, 2)} | ${f(m)} | ${f(n)} |`);
  }
  const parsed = ok.filter((l) => l.pageParseMs !== undefined);
  if (parsed.length) {
    console.log("\n| answer | runs | click to drawn through the worker, ms | of it, to the answer in the page | parse alone on the page thread, ms | drawn / parse | a new worker: ready, ms | the same parse in it, ms |\n|---|---|---|---|---|---|---|---|");
    for (const key of [...new Set(parsed.map((l) => `${l.shape} ${l.bytes}`))]) {
      const [shape, bytes] = key.split(" ");
      const runs = parsed.filter((l) => l.shape === shape && l.bytes === Number(bytes));
      console.log(`| ${shape}, ${Number(bytes) / 1024} KB | ${runs.length} | ${f(runs.map((l) => l.ms))} | ${f(runs.map((l) => l.itemMs))} | ${f(runs.map((l) => l.pageParseMs))} | ${f(runs.map((l) => l.ms / Math.max(l.pageParseMs, 1)), 2)} | ${f(runs.filter((l) => l.workerReadyMs !== undefined).map((l) => l.workerReadyMs))} | ${f(runs.filter((l) => l.workerParseMs !== undefined).map((l) => l.workerParseMs))} |`);
    }
  }' "$figures"
