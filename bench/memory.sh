#!/usr/bin/env bash
# The web process's memory with a long session open (HISTORY_EVENTS, default 20,000) against the
# bare WebKitGTK program holding the same screen: bench/memory.mjs through bench/against_bare.sh.
exec bash "$(dirname "$0")/against_bare.sh" bench/memory.mjs
