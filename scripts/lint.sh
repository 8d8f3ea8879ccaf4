#!/usr/bin/env bash
# Checks that need no build: the C/C++ files in their clang-format style, the pages' ESLint
# rules, and no layer of src/ including a header of a layer above it. Installs what it needs.
# Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

command -v clang-format >/dev/null || bash scripts/install-deps.sh

# Every tracked C/C++ file, a batch per job.
if ! git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 -r -n 20 -P "$(nproc)" clang-format --dry-run --Werror; then
  echo "lint: files out of the clang-format style (run clang-format -i on them)" >&2
  status=1
fi

# The pages' rules, once web/package.json declares them.
if node -e 'process.exit(require("./web/package.json").scripts?.lint ? 0 : 1)'; then
  [ -d web/node_modules ] || (cd web && npm ci --no-audit --no-fund)
  if ! (cd web && npm run --silent lint); then
    echo "lint: ESLint findings in web/" >&2
    status=1
  fi
fi

# Layers, bottom up: runtime < platform < korimel (the domain) < commands < shell. Each compiles
# with -I src, so an inline or template use of a header from above builds and links without a
# trace: the include lines themselves are checked.
if ! { git ls-files -z -- 'src/*/*' | xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true; } |
  awk '
    BEGIN { rank["runtime"] = 0; rank["platform"] = 1; rank["korimel"] = 2; rank["commands"] = 3; rank["shell"] = 4 }
    {
      split($0, at, ":"); split(at[1], path, "/"); from = path[2]
      if (!(from in rank)) next
      match($0, /"[^"]*"/); header = substr($0, RSTART + 1, RLENGTH - 2)
      split(header, part, "/"); to = part[1]
      if ((to in rank) && rank[to] > rank[from]) {
        print at[1] ":" at[2] ": src/" from " includes " header ", a header of the layer above it" > "/dev/stderr"
        found = 1
      }
    }
    END { exit found }'; then
  echo "lint: upward includes (move the code down, or pass what it needs in from above)" >&2
  status=1
fi

exit $status
