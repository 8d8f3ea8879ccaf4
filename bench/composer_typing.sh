#!/usr/bin/env bash
# Typing in the composer against its baselines (bench/composer_typing.mjs): RUNS pairs (default
# 7), each a fresh program and bare program inside one Xvfb and session bus, the side that goes
# first alternating. Prints each pair's JSON line, then the medians with min–max over the pairs
# and the load: per side the page's own work per key (median of the pair's keys), the press to the
# frame that shows the key (p50, and p99, which of 100 keys is the slowest), and the per-pair
# ratios to the bare page. BEFORE=<another build of the program> measures that build too, in each pair next
# to this one (in turn before and after it). Needs a built program; a failed pair says why and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null; })
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)
gcc -O2 -o "$out/press_keys" bench/press_keys.c $(pkg-config --cflags --libs xtst x11)
held=20000
failed=0
for i in $(seq "${RUNS:-7}"); do
  first=$([ $((i % 2)) -eq 1 ] && echo program || echo bare)
  line=$(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    env BARE="$out/minimal" PRESS_KEYS="$out/press_keys" BEFORE="${BEFORE:-}" FIRST="$first" HELD="$held" node bench/composer_typing.mjs \
    2> >(grep -i "benchmark failed" >&2) | grep '^{' || true)
  if [ -z "$line" ]; then failed=1; continue; fi
  echo "$line" | tee -a "$out/pairs"
  held=$(echo "$line" | node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(0, "utf8")).held))')
done
[ -f "$out/pairs" ] && node - "$out/pairs" <<'JS'
const pairs = require("fs").readFileSync(process.argv[2], "utf8").trim().split("\n").map((l) => JSON.parse(l));
const spread = (values) => {
  const v = [...values].sort((a, b) => a - b);
  const r = (x) => Math.round(x * 100) / 100;
  return `${r(v[Math.floor((v.length - 1) / 2)] / 2 + v[Math.ceil((v.length - 1) / 2)] / 2)} (${r(v[0])}–${r(v.at(-1))})`;
};
console.log(`pairs: ${pairs.length}; load ${spread(pairs.flatMap((p) => p.load))}`);
for (const phase of ["idle", "streaming"]) {
  const sides = ["before", "program", "bare"].filter((side) => pairs[0][side]);
  for (const side of sides)
    for (const q of ["work", "p50", "p99"]) console.log(`${phase} ${side} ${q} ms: ${spread(pairs.map((p) => p[side][phase][q]))}`);
  for (const side of sides.filter((side) => side !== "bare"))
    for (const q of ["work", "p99"])
      console.log(`${phase} ${q} ${side} / bare: ${spread(pairs.map((p) => p[side][phase][q] / p.bare[phase][q]))}`);
}
JS
exit $failed
