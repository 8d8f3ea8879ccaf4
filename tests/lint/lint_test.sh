#!/usr/bin/env bash
# scripts/lint.sh against a copy of the tree: it passes on the tree as it is, and fails on each
# kind of fault planted in it, one at a time, naming the place.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
# The tracked files as they are in the working tree, so the lint.sh under test is this one.
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$tree"
git -C "$tree" init -q && git -C "$tree" add -A
[ -d "$root/web/node_modules" ] && ln -s "$root/web/node_modules" "$tree/web/node_modules"

failures=0
# expect <pass|fail> <what the output must name> <case>
expect() {
  local want=$1 needle=$2 name=$3 rc=0
  bash "$tree/scripts/lint.sh" >"$work/out" 2>&1 || rc=$?
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; } ||
    { [ -n "$needle" ] && ! grep -qF -- "$needle" "$work/out"; }; then
    echo "FAIL: $name (exit $rc, expected to $want naming '$needle')"
    sed 's/^/    /' "$work/out" | tail -n 20
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
restore() { git -C "$tree" checkout -q -- . && git -C "$tree" clean -qfd -e web/node_modules; }

expect pass "" "the tree passes"

printf 'int  planted( ){return 0;}\n' >>"$tree/src/runtime/trim.cpp"
expect fail "src/runtime/trim.cpp" "a misformatted C++ file"
restore

# Only the include line is wrong: the file stays formatted, and nothing above it is used.
sed -i '0,/^#include "runtime\/trim.hpp"/s//#include "runtime\/trim.hpp"\n\n#include "shell\/config.hpp"/' \
  "$tree/src/runtime/trim.cpp"
expect fail "src/runtime/trim.cpp:3: src/runtime includes shell/config.hpp" "a runtime file including a shell header"
restore
printf '#include "korimel/state.hpp"\n' >>"$tree/src/platform/lines.hpp"
expect fail "src/platform includes korimel/state.hpp" "a platform header including a domain header"
restore
# Tools and tests may include anything; a layer may include its own and those below it.
printf '#include "shell/config.hpp"\n' >>"$tree/tests/core/bindings_test.cpp"
printf '#include "runtime/trim.hpp"\n' >>"$tree/src/shell/config.cpp"
expect pass "" "downward includes and a test's includes"
restore

if node -e 'process.exit(require(process.argv[1]).scripts?.lint ? 0 : 1)' "$tree/web/package.json"; then
  printf 'export function planted(): void {\n  debugger;\n}\n' >"$tree/web/src/planted.ts"
  expect fail "planted.ts" "an ESLint error in the pages"
  restore
else
  echo "skip: web/package.json declares no lint script yet"
fi

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
