#!/usr/bin/env bash
# Builds and runs the executor benchmark (release flags) and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORIMEL_BUILD_TESTS=OFF >/dev/null
ninja -C build-bench -j3 korimel-bench-executor >/dev/null
./build-bench/korimel-bench-executor
