#!/usr/bin/env bash
# The web process's memory with a long session open (HISTORY_EVENTS, default 20,000) against the
# bare WebKitGTK program, once with the same built pages live and once holding the same screen
# saved: bench/memory.mjs through bench/against_bare.sh.
BARES=${BARES:-live screen} exec bash "$(dirname "$0")/against_bare.sh" bench/memory.mjs
