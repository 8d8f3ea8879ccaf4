#!/usr/bin/env bash
# Scrolling past a long text answer beside ordinary answers of the same height, in the real web
# view (bench/long_text.mjs): ROUNDS (default 3) rounds of every case (CASES: names' starts),
# SCREENS (default 30) screens each. Prints each case's line, then per case the median (min–max)
# of how long opening it held the page, the web process's memory, and its processor time per
# screen scrolled. Needs a built program.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
BENCH_OUT=$figures xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/long_text.mjs >/dev/null 2>&1 || true
cat "$figures"
node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  for (const e of lines.filter((l) => l.error)) console.log(`failed: ${e.error}`);
  const ok = lines.filter((l) => l.case);
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs) => xs.length ? `${median(xs)} (${Math.min(...xs)}–${Math.max(...xs)})` : "—";
  console.log(`\nload average (1 min) ${ok.length ? `${Math.min(...ok.map((l) => l.load))}–${Math.max(...ok.map((l) => l.load))}` : "—"}`);
  console.log("| case | rounds | page held at opening, ms | web process resident, MiB: drawn / scrolled | web process CPU per screen, ms | wall per screen, ms | longest frame, ms | timeline height, px |\n|---|---|---|---|---|---|---|---|");
  for (const name of [...new Set(ok.map((l) => l.case))]) {
    const rs = ok.filter((l) => l.case === name);
    console.log(`| ${name} | ${rs.length} | ${f(rs.map((l) => l.heldMs))} | ${f(rs.map((l) => l.openedMiB))} / ${f(rs.map((l) => l.scrolledMiB))} | ${f(rs.map((l) => l.cpuMsPerScreen))} | ${f(rs.map((l) => l.msPerScreen))} | ${f(rs.map((l) => l.longestFrameMs))} | ${f(rs.map((l) => l.heightPx))} |`);
  }' "$figures"
