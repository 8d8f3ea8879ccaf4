#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
status=0
failed=()
# Each step's wall and CPU time, printed after it, so a slow CI log says where the time went.
TIMEFORMAT='-- %R s wall, %U s user, %S s sys'

# Format, the pages' rules and the layers' includes: before the build, which they do not need.
time bash scripts/lint.sh || { status=1; failed+=("scripts/lint.sh"); }
# The program, the stand-ins and the tools; the native suites are built and run once, under
# AddressSanitizer, by scripts/test.d/sanitizers.sh (building them twice cost a two-core machine
# a quarter of an hour).
time KORIMEL_BUILD_TESTS=OFF bash scripts/build.sh
# The executor's environment test also runs under a Turkish locale (its upper-casing must not
# follow the locale); generate it when the machine can, else that test skips.
locale -a 2>/dev/null | grep -qi '^tr_TR.utf' || localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 2>/dev/null || true

# The builds that only compute (the suites' sanitizer build, the fuzz targets with their short
# runs) go on at the lowest priority beside the desktop tests, which mostly wait on the program:
# one after the other they left a two-core machine idle for a quarter of an hour. The suites
# themselves run afterwards at normal priority, as their time bounds expect. Each runs in a
# process group of its own (job control), so that it can be ended with everything it started; not
# in a session of its own, where a kernel that shares the processor out by session would give it
# a full share beside the tests.
logs=$(mktemp -d)
background=(sanitizer-build fuzz)
declare -A command=([sanitizer-build]="scripts/test.d/sanitizers.sh build" [fuzz]="scripts/test.d/fuzz.sh") pid=()
trap 'for name in "${!pid[@]}"; do kill -- "-${pid[$name]}" 2>/dev/null || true; done; rm -rf "$logs"' EXIT
set -m
for name in "${background[@]}"; do
  # shellcheck disable=SC2086 # the command splits into the script and its argument
  { time nice -n 19 bash ${command[$name]}; } </dev/null >"$logs/$name" 2>&1 &
  pid[$name]=$!
done
set +m
# What failed each failing desktop test, repeated at the end of the log.
export KORIMEL_E2E_FAILURES="$logs/desktop-failures"

for extra in scripts/test.d/*.sh; do
  case "$(basename "$extra")" in sanitizers.sh | fuzz.sh) continue ;; esac
  echo "== $extra"
  time bash "$extra" || { status=1; failed+=("$extra"); }
done
# On a machine busy with other work, the lowest priority gets next to no time, and the builds
# would starve now that nothing of ours is left to give way to. One still running is raised to
# normal priority; where raising is not allowed (it takes root), it is ended and run again at
# normal priority, ninja keeping what it had finished. All are raised before any is waited on.
# Every process a job started, however deep: ninja runs each command in a process group of its
# own, which a change made to the job's group does not reach.
job_processes() {
  ps -e -o pid=,ppid=,pgid= | awk -v job="$1" '
    { parent[$1] = $2; group[$1] = $3 }
    END { for (p in parent) for (q = p; q > 1; q = parent[q]) if (group[q] == job) { print p; break } }'
}
# Fails only where the job's group cannot be raised; one of its processes that ended meanwhile
# cannot be, and does not count.
raise() {
  renice -n 0 -g "$1" >/dev/null 2>&1 || return 1
  # shellcheck disable=SC2046 # one pid a word
  renice -n 0 -p $(job_processes "$1") >/dev/null 2>&1 || true
}
for name in "${background[@]}"; do raise "${pid[$name]}" || true; done
for name in "${background[@]}"; do
  echo "== $name"
  if kill -0 "${pid[$name]}" 2>/dev/null && ! raise "${pid[$name]}"; then
    kill -- "-${pid[$name]}" 2>/dev/null || true
    wait "${pid[$name]}" 2>/dev/null || true
    echo "(still running at the lowest priority, which this user cannot raise: ended, and run again)"
    # shellcheck disable=SC2086 # the command splits into the script and its argument
    time bash ${command[$name]} || { status=1; failed+=("$name"); }
  else
    wait "${pid[$name]}" || { status=1; failed+=("$name"); }
    cat "$logs/$name"
  fi
  unset "pid[$name]"
done
echo "== scripts/test.d/sanitizers.sh run"
time bash scripts/test.d/sanitizers.sh run || { status=1; failed+=("scripts/test.d/sanitizers.sh run"); }
# The last lines a CI log keeps: which steps failed, so a long log need not be searched.
if [ -s "$KORIMEL_E2E_FAILURES" ]; then
  echo "== what failed the desktop tests"
  cat "$KORIMEL_E2E_FAILURES"
fi
if ((status)); then
  echo "== failed: ${failed[*]}"
else
  echo "== every step passed"
fi
exit $status
