#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/<target>/) with clang, libFuzzer and the sanitizers into
# build-fuzz, then runs them.
#   scripts/fuzz.sh                      every target over its seeds, then a few seconds of fuzzing
#   scripts/fuzz.sh --seconds N [target] N seconds of fuzzing for each target, or for the one named
# Inputs that fail, and what the fuzzer adds to the corpus, go to a temporary folder, never into
# the tree; the folder is kept when something failed and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=5
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    -*) echo "usage: $0 [--seconds N] [target]" >&2; exit 2 ;;
    *) only=$1; shift ;;
  esac
done

compiler=clang++-16
command -v "$compiler" >/dev/null || { echo "fuzz: $compiler is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER="$compiler" -DKORIMEL_FUZZ=ON -DKORIMEL_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if [ -n "$only" ]; then
  [ -f "$root/tests/fuzz/$only/target.cpp" ] || { echo "fuzz: no target $only" >&2; exit 2; }
  targets=("$only")
else
  mapfile -t targets < <(find "$root/tests/fuzz" -mindepth 2 -maxdepth 2 -name target.cpp -printf '%h\n' | xargs -n1 basename | sort)
fi
ninja -C "$build" -j "$jobs" $(printf 'fuzz_%s ' "${targets[@]}")

work=$(mktemp -d "${TMPDIR:-/tmp}/korimel-fuzz.XXXXXX")
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
passed=0
failed=0
for name in "${targets[@]}"; do
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/failed"
  cp "$root/tests/fuzz/$name/seeds/"* "$corpus/"
  log="$work/$name/log"
  # The seeds first, each once; then fuzzing from them (new inputs land in the temporary corpus).
  if "$build/fuzz_$name" -runs=0 "$corpus" >"$log" 2>&1 &&
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name/failed/" "$corpus" >>"$log" 2>&1; then
    echo "ok     $name ($(grep -o 'Done [0-9]* runs' "$log" | tail -1))"
    passed=$((passed + 1))
  else
    echo "FAILED $name"
    grep -E 'ERROR|expectation failed|SUMMARY|^    #[0-9]' "$log" | head -20 | sed 's/^/  /'
    echo "  input and log in $work/$name"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then rm -rf "$work"; else exit 1; fi
