#!/usr/bin/env bash
# Screenshots of the screens in the real program under Xvfb, into docs/screenshots/ (or the folder
# given): tests/e2e/screenshots.js, then each script in tests/e2e/screenshots/, each on a program
# of its own. A second argument names the scripts to run (a pattern, such as "composer*").
# Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -x build/bin/korimel-desktop ] || { echo "build/bin/korimel-desktop is missing: build first"; exit 1; }
(cd tests/e2e && { [ -d node_modules ] || npm ci --no-audit --no-fund; })
out=${1:-$root/docs/screenshots}
scripts=()
for script in tests/e2e/screenshots.js tests/e2e/screenshots/*.js; do
  [ -f "$script" ] || continue
  # shellcheck disable=SC2053
  [[ -z "${2:-}" || $(basename "$script") == $2 ]] && scripts+=("$script")
done
for script in "${scripts[@]}"; do
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$root/$script" "$out"
done
