#!/usr/bin/env bash
# Every fuzz target over its seeds and a few seconds of fuzzing, under the sanitizers.
set -euo pipefail
exec bash "$(dirname "$0")/../fuzz.sh" --seconds 4
