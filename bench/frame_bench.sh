#!/usr/bin/env bash
# The main page's start-up: launch to the first frame the window shows of the sign-in screen
# with its e-mail field focused (the program's --exit-when-focused ends it at the first draw of its
# view after the page's frame that follows the focus) against the minimal WebKitGTK program
# loading the same built pages (web/dist, with the hidden quick-entry panel the program keeps)
# and exiting at the first draw after the page's frame that follows its first load (the same
# mark: what is on the screen, not the state of the page). RUNS interleaved pairs (default 7) after one
# warm-up of each, both whole processes timed from outside with /usr/bin/time, in one Xvfb and
# session bus; PIN=0,1 pins both to those cores. Prints each pair, the median (min–max) of each
# side and of the per-pair ratio, and the load averages; then the initial script the main page
# loads, compressed. Needs a built program and web/dist. BASELINE=<another build's program> adds
# it as a third side in every round (program, bare, baseline), for a before-and-after in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-7}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gcc -O2 -I src -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1 egl)

export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache"
# COMPOSITING=0 draws both without compositing; by default both draw as WebKitGTK chooses.
[ "${COMPOSITING:-1}" = 0 ] && export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  out=$1; root=$2; runs=$3; baseline=$4
  pin=(); [ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
  # One line per run: side, wall s, user + sys s, peak RSS KiB of the timed process, the inner
  # figure (ms after start the side printed), load average.
  one() {
    local side=$1; shift
    local inner
    inner=$( { /usr/bin/time -f "TIME %e %U %S %M" -o "$out/time" "${pin[@]}" "$@" 2>&1 >/dev/null; } \
      | grep -oE "shown [0-9.]+ ms" | grep -oE "[0-9.]+" | head -1 || true)
    read -r _ wall user sys rss <"$out/time"
    echo "$side $wall $(echo "$user + $sys" | bc) $rss ${inner:-nan} $(cut -d" " -f1 /proc/loadavg)" >>"$out/runs"
  }
  program=("$root/build/bin/korimel-desktop" --exit-when-focused "#auth-email")
  bare=(env BENCH_EXIT_AT_LOAD=1 BENCH_PAGES="$root/web/dist" "$out/minimal")
  one warm "${program[@]}"; one warm "${bare[@]}"
  if [ -n "$baseline" ]; then one warm "$baseline" --exit-when-focused "#auth-email"; fi
  # With a baseline, every other round runs it first: a side run right after another program
  # exits shares the machine with the web processes of that program, still ending.
  for round in $(seq "$runs"); do
    if [ -n "$baseline" ] && [ $((round % 2)) = 0 ]; then
      one baseline "$baseline" --exit-when-focused "#auth-email"; one bare "${bare[@]}"; one program "${program[@]}"
    else
      one program "${program[@]}"; one bare "${bare[@]}"
      if [ -n "$baseline" ]; then one baseline "$baseline" --exit-when-focused "#auth-email"; fi
    fi
  done
' _ "$out" "$root" "$runs" "${BASELINE:-}"

echo "pairs (side, wall s, cpu s, peak RSS KiB, inner ms, load):"
grep -v '^warm' "$out/runs"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" ")).filter((r) => r[0] !== "warm");
  const side = (s) => rows.filter((r) => r[0] === s);
  const [a, b, c] = [side("program"), side("bare"), side("baseline")];
  const median = (xs) => { const s = [...xs].sort((x, y) => x - y), m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const f = (xs, d) => `${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)})`;
  const n = Math.min(a.length, b.length);
  const loads = rows.map((r) => Number(r[5]));
  console.log(`\n${n} pairs, load average (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
  const base = c.length >= n && n > 0;
  console.log(base
    ? "| figure | program | bare, same pages | baseline | program / bare, per pair | baseline / bare, per pair | program / baseline, per round |\n|---|---|---|---|---|---|---|"
    : "| figure | program | bare, same pages | program / bare, per pair |\n|---|---|---|---|");
  for (const [name, col, d] of [["wall, s", 1, 2], ["cpu (user + system), s", 2, 2], ["from start to its first frame shown, ms (program: with the focus; bare: after the first load)", 4, 0], ["peak RSS of the timed process, MiB", 3, 0]]) {
    const x = a.slice(0, n).map((r) => Number(r[col]) / (col === 3 ? 1024 : 1));
    const y = b.slice(0, n).map((r) => Number(r[col]) / (col === 3 ? 1024 : 1));
    if (!base) {
      console.log(`| ${name} | ${f(x, d)} | ${f(y, d)} | ${f(x.map((v, i) => v / y[i]), 2)} |`);
      continue;
    }
    const z = c.slice(0, n).map((r) => Number(r[col]) / (col === 3 ? 1024 : 1));
    console.log(`| ${name} | ${f(x, d)} | ${f(y, d)} | ${f(z, d)} | ${f(x.map((v, i) => v / y[i]), 2)} | ${f(z.map((v, i) => v / y[i]), 2)} | ${f(x.map((v, i) => v / z[i]), 2)} |`);
  }' "$out/runs"

# What index.html loads before anything else: its entry script and the modules it preloads.
echo
echo "initial script of the main page (gzip -9):"
total_gz=0
for f in $(grep -oE '(src|href)="/assets/[^"]+\.js"' web/dist/index.html | sed -E 's/.*"\/(assets\/[^"]+)"/\1/'); do
  gz=$(gzip -9 -c "web/dist/$f" | wc -c)
  printf '  %-40s %8d raw %8d gzip\n' "$f" "$(wc -c <"web/dist/$f")" "$gz"
  total_gz=$((total_gz + gz))
done
printf '  total: %d bytes gzip (%.1f KiB)\n' "$total_gz" "$(echo "$total_gz / 1024" | bc -l)"
