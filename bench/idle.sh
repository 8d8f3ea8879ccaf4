#!/usr/bin/env bash
# The program at rest (under the test driver, then started by hand without it) against the bare
# WebKitGTK program showing the same screen: bench/idle.mjs through bench/against_bare.sh, wake-ups
# of every thread over WINDOW_S seconds (default 60).
exec bash "$(dirname "$0")/against_bare.sh" bench/idle.mjs DIRECT=1
