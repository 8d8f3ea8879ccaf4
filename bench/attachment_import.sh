#!/usr/bin/env bash
# Importing a 512 MiB file into a fresh attachment store (the automatic copy, then the read and
# write in one pass), beside `openssl dgst -sha256` of the same file (reading and hashing it at
# the machine's best speed), in turn, RUNS rounds (default 7); prints each run with the load
# average, then the median (min–max) of each side and of the per-round ratio.
#   bash bench/attachment_import.sh [build folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
ninja -C "$build" -j3 korimel-bench-import >/dev/null
data="$build/bench-data"
mkdir -p "$data"
file="$data/plate.exr"
[ "$(stat -c %s "$file" 2>/dev/null || echo 0)" = 536870912 ] || head -c 536870912 /dev/urandom >"$file"
cat "$file" >/dev/null  # in the page cache for both
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
one() {
  local name=$1; shift
  /usr/bin/time -f "$name %e %U %S" -o "$figures.one" "$@" >/dev/null
  echo "$(cat "$figures.one") $(cut -d' ' -f1 /proc/loadavg)" | tee -a "$figures"
}
echo "runs (side, wall s, user s, sys s, load average):"
for _ in $(seq "$runs"); do
  one automatic "$build/korimel-bench-import" "$file" automatic
  one read_write "$build/korimel-bench-import" "$file" read_write
  one openssl openssl dgst -sha256 "$file"
done
rm -f "$figures.one"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" "));
  const col = (side) => rows.filter((r) => r[0] === side).map((r) => Number(r[1]));
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs) => `${median(xs).toFixed(2)} (${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;
  const loads = rows.map((r) => Number(r[4]));
  const b = col("openssl");
  console.log(`\nload average (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
  console.log("| A | pairs | A wall, s | openssl wall, s | A / openssl, per round |\n|---|---|---|---|---|");
  for (const a of ["automatic", "read_write"]) { const x = col(a); console.log(`| ${a} | ${x.length} | ${f(x)} | ${f(b)} | ${f(x.map((v, i) => v / b[i]))} |`); }
' "$figures"
