#!/usr/bin/env bash
# The native suites once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of their own (build-asan). Only the test programs and what they link are built, lightly
# optimised with line tables, so the step costs well under the normal build.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_SANITIZE=ON >/dev/null

# The build is most of this step's cost, and every suite's own files add to it: only the suites
# whose code handles bytes of its own (parsers, protocols, buffers, signatures, the bridge) are
# built here.
suites=(attachments core executor service shell streams updates workspaces)
# Left out, as the sanitizer finds nothing there that the suites above do not run:
# - apps: supervises the helper process (groups, time limits, environment) and shows GTK's own
#   dialog; the process layer under it is the one executor and attachments run, and the helper's
#   output goes through the text and JSON readers that core runs.
# - artifacts: path containment through std::filesystem on real folders, and a lookup table.
# - prefs: GTK's main loop, notifications over D-Bus and the quick pane's window (system code,
#   not instrumented); the preferences file goes through the atomic writer that attachments and
#   executor run.
skipped=(apps artifacts prefs)
# A new suite is placed in one of the two lists, not left out unseen.
for dir in "$root"/tests/*/; do
  ls "$dir"*.cpp >/dev/null 2>&1 || continue
  name=$(basename "$dir")
  [[ " ${suites[*]} ${skipped[*]} " == *" $name "* ]] || { echo "sanitizers.sh: place the suite '$name' in suites or skipped"; exit 1; }
done
ninja -C "$build" -j "$(nproc)" $(printf 'test_%s ' "${suites[@]}")

# GLib, GTK and libsecret keep process-long allocations that the leak checker would report on
# every exit: leaks are not checked here. Any other report fails the suite.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1:strict_init_order=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L "^($(IFS='|'; echo "${suites[*]}"))\$"
