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
# expect <pass|fail> <what the output must name, a line per fault> <case> [check...]. Faults that
# one run can report side by side are planted together. The tree as it is passes every check; a
# planted fault is linted by the checks it concerns (the type-aware page rules take most of a
# run's time).
expect() {
  local want=$1 needles=$2 name=$3 rc=0 missing=0 needle
  bash "$tree/scripts/lint.sh" "${@:4}" >"$work/out" 2>&1 || rc=$?
  # Tools colour their findings where they take the environment for a CI's terminal.
  sed -i 's/\x1b\[[0-9;]*m//g' "$work/out"
  while IFS= read -r needle; do
    [ -z "$needle" ] || grep -qF -- "$needle" "$work/out" || { echo "    not named: $needle"; missing=1; }
  done <<<"$needles"
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; } || ((missing)); then
    echo "FAIL: $name (exit $rc, expected to $want)"
    sed 's/^/    /' "$work/out" | tail -n 20
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
restore() { git -C "$tree" checkout -q -- . && git -C "$tree" clean -qfd -e web/node_modules; }

expect pass "" "the tree passes"

printf 'int  planted( ){return 0;}\n' >>"$tree/src/runtime/trim.cpp"
expect fail "src/runtime/trim.cpp" "a misformatted C++ file" format
restore

# Only the include line is wrong: the file stays formatted, and nothing above it is used. Then
# the other forms: a header named from the including file's folder, and one in <…>.
sed -i '0,/^#include "runtime\/trim.hpp"/s//#include "runtime\/trim.hpp"\n\n#include "shell\/config.hpp"/' \
  "$tree/src/runtime/trim.cpp"
printf '#include "korimel/state.hpp"\n' >>"$tree/src/platform/lines.hpp"
printf '#include "../../commands/dispatcher.hpp"\n' >>"$tree/src/korimel/api/admission.cpp"
printf '#include <commands/dispatcher.hpp>\n' >>"$tree/src/korimel/atomic_file.hpp"
# And in the same run, the architecture doc naming a function and a file the tree lacks (the
# name is put together, or this file would be the tree's use of it).
gone=useGone""Hook
printf -- '- `%s` in `web/src/lib/gone.ts`.\n' "$gone" >>"$tree/docs/architecture.md"
expect fail "\`$gone\` names nothing in the tree
\`web/src/lib/gone.ts\` is no file or folder
src/runtime/trim.cpp:3: src/runtime includes shell/config.hpp
src/platform includes korimel/state.hpp
src/korimel includes ../../commands/dispatcher.hpp (src/commands/dispatcher.hpp)
src/korimel/atomic_file.hpp:$(($(wc -l <"$root/src/korimel/atomic_file.hpp") + 1)): src/korimel includes commands/dispatcher.hpp" \
  "headers of a layer above, named in each form; the doc naming what is gone" layers docs
restore
# A native folder in no layer is checked in neither direction; and the order is the list's,
# the one file the build reads too: with platform listed above the domain, the domain's include
# of a platform header points upward.
mkdir "$tree/src/planted"
printf '#include "shell/config.hpp"\n' >"$tree/src/planted/planted.cpp"
sed -i '/^platform$/d; s/^korimel$/korimel\nplatform/' "$tree/src/layers.txt"
expect fail "src/planted: in no layer
src/korimel includes platform/" "a folder in no layer; the order of the layer list" layers
restore
# Tools and tests may include anything; a layer may include its own and those below it.
printf '#include "shell/config.hpp"\n' >>"$tree/tests/core/bindings_test.cpp"
printf '#include "runtime/trim.hpp"\n' >>"$tree/src/shell/config.cpp"
expect pass "" "downward includes and a test's includes" layers
restore

if node -e 'process.exit(require(process.argv[1]).scripts?.lint ? 0 : 1)' "$tree/web/package.json"; then
  printf 'export function planted(): void {\n  debugger;\n}\n' >"$tree/web/src/planted.ts"
  # Two TypeScript files that import each other (type imports count too).
  printf 'import { b } from "./planted-b";\nexport const a = (): number => b() + 1;\n' >"$tree/web/src/lib/planted-a.ts"
  printf 'import type { a } from "./planted-a";\nexport const b = (): number => 1;\nexport type A = typeof a;\n' >"$tree/web/src/lib/planted-b.ts"
  printf 'export async function later(): Promise<void> {}\nexport function caller(): void {\n  later();\n}\n' >"$tree/web/src/floating.ts"
  printf 'export const crooked = {a:1}\n' >"$tree/web/src/crooked.ts"
  expect fail "planted.ts
no-debugger
planted-a.ts
import-x/no-cycle
floating.ts
no-floating-promises
[warn] src/crooked.ts" "the pages' findings: a debugger line, an import cycle, a promise left floating, a crooked layout" pages
  restore
  # A folder in no layer would be checked in neither direction.
  mkdir "$tree/web/src/planted"
  printf 'export const planted = 1;\n' >"$tree/web/src/planted/index.ts"
  expect fail "src/planted: in no layer" "a page folder missing from LAYERS" pages
  restore
else
  echo "skip: web/package.json declares no lint script yet"
fi

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
