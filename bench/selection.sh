#!/usr/bin/env bash
# Select All and Copy of a whole answer, long ones included, in the real web view
# (bench/selection.mjs); CASES (shape:KB, comma-separated), CONTROL (shape:KB, default written:8),
# ROUNDS (default 3) and FOCUS (none: the focus on the page's body, not the answer) choose them. Prints each answer's line, then per case the median
# (min–max) of each figure (characters selected in the engine, then copied) beside the
# control's of the same rounds. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
BENCH_OUT=$figures xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/selection.mjs >/dev/null 2>&1 || true
cat "$figures"
node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  for (const e of lines.filter((l) => l.error)) console.log(`failed: ${e.error}`);
  const ok = lines.filter((l) => !l.error);
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (all) => { const xs = all.filter((x) => x !== null); return xs.length ? `${median(xs)} (${Math.min(...xs)}–${Math.max(...xs)})` : "—"; };
  const loads = ok.map((l) => l.load);
  console.log(`\nload average (1 min) ${loads.length ? `${Math.min(...loads)}–${Math.max(...loads)}` : "—"}`);
  console.log("| answer | rounds | characters selected | characters copied | Select All to drawn, ms | longest frame gap, ms | Copy to drawn, ms | longest frame gap, ms |\n|---|---|---|---|---|---|---|---|");
  for (const key of [...new Set(ok.map((l) => `${l.shape} ${l.bytes}`))]) {
    const [shape, bytes] = key.split(" ");
    const runs = ok.filter((l) => l.shape === shape && l.bytes === Number(bytes));
    const col = (k) => f(runs.map((l) => l[k]));
    console.log(`| ${shape}, ${Number(bytes) / 1024} KB${runs[0].control ? " (control)" : ""} | ${runs.length} | ${col("chars")} | ${col("copied")} | ${col("selectMs")} | ${col("selectLongestMs")} | ${col("copyMs")} | ${col("copyLongestMs")} |`);
  }' "$figures"
