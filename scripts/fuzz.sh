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
# Reports name the frames when a symbolizer is at hand (the machine may have one of another LLVM).
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
  [ -x "$symbolizer" ] && { export ASAN_SYMBOLIZER_PATH=$symbolizer; break; }
done
# One target: the seeds first, each once; then fuzzing from them (new inputs land in the
# temporary corpus). Its verdict is the file "verdict" beside its log.
run_target() {
  local name=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/failed"
  cp "$root/tests/fuzz/$name/seeds/"* "$dir/corpus/"
  if "$build/fuzz_$name" -runs=0 "$dir/corpus" >"$dir/log" 2>&1 &&
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/failed/" "$dir/corpus" >>"$dir/log" 2>&1; then
    echo ok >"$dir/verdict"
  else
    echo failed >"$dir/verdict"
  fi
}

# As many targets at a time as the build used jobs. A run cut short ends the targets it started
# (each runner and the fuzzer it is waiting for).
stop_runs() {
  local pid
  for pid in $(jobs -p); do
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_runs EXIT
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  if [ "$(cat "$work/$name/verdict" 2>/dev/null)" = ok ]; then
    echo "ok     $name ($(grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1))"
    passed=$((passed + 1))
  else
    echo "FAILED $name"
    grep -E 'ERROR|expectation failed|SUMMARY|^    #[0-9]' "$work/$name/log" | head -20 | sed 's/^/  /'
    echo "  input and log in $work/$name"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
if [ "$failed" -eq 0 ]; then rm -rf "$work"; else exit 1; fi
