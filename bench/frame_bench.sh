#!/usr/bin/env bash
# The main page's start-up: launch to the interactive sign-in screen (the e-mail field has the
# focus) against the minimal WebKitGTK program loading the same built pages (web/dist) and
# exiting at their first load, both whole processes timed side by side by farm-bench (PIN=0,1
# pins both to two cores); and the initial script the main page loads, compressed. Prints the
# figures for docs/benchmarks.md. Needs a built program and web/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gcc -O2 -o "$out/minimal" bench/minimal_webkit.c $(pkg-config --cflags --libs webkit2gtk-4.1)

export XDG_DATA_HOME="$out/data" XDG_STATE_HOME="$out/state" XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  farm-bench -n "$runs" --warmup 2 --timeout 600 ${PIN:+--pin "$PIN"} \
  --vs "env BENCH_EXIT_AT_LOAD=1 BENCH_PAGES=$root/web/dist $out/minimal" -- \
  "$root/build/bin/korimel-desktop" --exit-when-focused "#auth-email" 2>/dev/null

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
