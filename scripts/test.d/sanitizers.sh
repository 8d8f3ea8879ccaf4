#!/usr/bin/env bash
# The native suites, under AddressSanitizer, in a build folder of their own (build-asan): their one
# run in the test command (scripts/test.sh builds the program without them). Only the test
# programs and what they link are built, lightly optimised with line tables.
#   sanitizers.sh          builds, then runs the suites
#   sanitizers.sh build    only builds (the test command starts this early, at a low priority)
#   sanitizers.sh run      only runs what was built
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build="$root/build-asan"
step=${1:-all}

if [ "$step" != run ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIMEL_SANITIZE=ON \
    -DKORIMEL_SANITIZERS="${KORIMEL_SANITIZERS:-address}" >/dev/null
  mapfile -t suites < <(find "$root/tests" -mindepth 1 -maxdepth 1 -type d -exec sh -c 'ls "$1"/*.cpp >/dev/null 2>&1' _ {} \; -print |
    xargs -n1 basename | sort)
  ninja -C "$build" -j "$(nproc)" $(printf 'test_%s ' "${suites[@]}")
fi
[ "$step" = build ] && exit 0

# GLib, GTK and libsecret keep process-long allocations that the leak checker would report on
# every exit: leaks are not checked here. Any other report fails the suite.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1:strict_init_order=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
