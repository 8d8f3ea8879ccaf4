#!/usr/bin/env bash
# Importing a 512 MiB file into a fresh attachment store, beside `openssl dgst -sha256` of the
# same file (reading and hashing it at the machine's best speed), in one run, turn about.
#   bash bench/attachment_import.sh [build folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
ninja -C "$build" -j3 korimel-bench-import >/dev/null
data="$build/bench-data"
mkdir -p "$data"
file="$data/plate.exr"
[ "$(stat -c %s "$file" 2>/dev/null || echo 0)" = 536870912 ] || head -c 536870912 /dev/urandom >"$file"
cat "$file" >/dev/null  # in the page cache for both
for i in $(seq "$runs"); do
  for method in automatic read_write; do
    /usr/bin/time -f "import $method: %e s wall, %U s user, %S s sys" "$build/korimel-bench-import" "$file" "$method" >/dev/null
  done
  /usr/bin/time -f "openssl dgst -sha256: %e s wall, %U s user, %S s sys" openssl dgst -sha256 "$file" >/dev/null
done
