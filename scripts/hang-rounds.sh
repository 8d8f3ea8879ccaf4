#!/usr/bin/env bash
# Approvals answered into a frozen service, many rounds, on a program built with AddressSanitizer
# and run with the JavaScript engine's own allocator put aside (Malloc=1), so that a bad free in
# the engine is reported with the stacks that freed and used the memory instead of being caught
# (or missed) by the engine's allocator. For a developer to run; CI does not (each round waits on
# the program's 30 s idle limit).
#   scripts/hang-rounds.sh [runs] [rounds]   runs of the desktop test hung-approval.test.js, each
#                                            one program through `rounds` rounds (default 3 × 3)
# The program is built in build-asan (the sanitizer folder of scripts/test.d/sanitizers.sh); the
# stand-in service and the pages come from the normal build (scripts/build.sh). Each run's output
# and the sanitizer's reports stay in a temporary folder, whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-3}
rounds=${2:-3}
build="$root/build-asan"

[ -x "$root/build/bin/korimel-standin-service" ] && [ -f "$root/web/dist/index.html" ] ||
  { echo "hang-rounds: build the program first (scripts/build.sh)" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_SANITIZE=ON \
  -DKORIMEL_SANITIZERS=address -DKORIMEL_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
ninja -C "$build" -j "$jobs" korimel-desktop korimel-standin-executor

work=$(mktemp -d "${TMPDIR:-/tmp}/korimel-hang-rounds.XXXXXX")
# Leaks are not looked for: GLib, GTK and WebKit keep process-long allocations. The reports go to
# files named by process, since the program's own output goes where WebKitWebDriver puts it.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:log_path=$work/asan"
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
  [ -x "$symbolizer" ] && { export ASAN_SYMBOLIZER_PATH=$symbolizer; break; }
done
export Malloc=1 KORIMEL_BINARY="$build/bin/korimel-desktop" KORIMEL_HANG_ROUNDS=$rounds

passed=0
failed=0
for run in $(seq 1 "$runs"); do
  if xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    node tests/e2e/run.js 1800 tests/e2e/hung-approval.test.js >"$work/run-$run.log" 2>&1; then
    echo "ok     run $run ($rounds rounds)"
    passed=$((passed + 1))
  else
    echo "FAILED run $run (its output: $work/run-$run.log)"
    grep -E '^not ok|Error|ended' "$work/run-$run.log" | head -5 | sed 's/^/  /'
    failed=$((failed + 1))
  fi
done
reports=$(find "$work" -name 'asan.*' | sort)
for report in $reports; do
  echo "AddressSanitizer report $report:"
  grep -E 'ERROR|SUMMARY|^    #[0-9]' "$report" | head -30 | sed 's/^/  /'
done
echo "$passed of $runs runs passed ($((passed * rounds)) rounds), $(echo "$reports" | grep -c . || true) sanitizer reports; output in $work"
[ "$failed" -eq 0 ] && [ -z "$reports" ]
