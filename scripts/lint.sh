#!/usr/bin/env bash
# Checks that need no build: the C/C++ files in their clang-format style, the pages' ESLint
# rules, no layer of src/ including a header of a layer above it, and the names that
# docs/architecture.md gives still in the tree. Installs what it needs.
# Exits non-zero on any finding.
#   lint.sh                  every check
#   lint.sh <check>...       only those named: format, pages, layers, docs
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
checks=("$@")
for check in "${checks[@]}"; do
  case "$check" in format | pages | layers | docs) ;; *) echo "lint: no check named $check" >&2; exit 2 ;; esac
done
wanted() { ((${#checks[@]} == 0)) || [[ " ${checks[*]} " == *" $1 "* ]]; }

command -v clang-format >/dev/null || bash scripts/install-deps.sh

# Every tracked C/C++ file, a batch per job.
if wanted format && ! git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 -r -n 20 -P "$(nproc)" clang-format --dry-run --Werror; then
  echo "lint: files out of the clang-format style (run clang-format -i on them)" >&2
  status=1
fi

# The pages' rules, once web/package.json declares them.
if wanted pages && node -e 'process.exit(require("./web/package.json").scripts?.lint ? 0 : 1)'; then
  bash scripts/web-install.sh
  if ! (cd web && npm run --silent lint); then
    echo "lint: ESLint findings in web/" >&2
    status=1
  fi
fi

# Layers, bottom up, as src/layers.txt lists them (the build reads the same file). Each compiles
# with -I src, so an inline or template use of a header from above builds and links without a
# trace: the include lines themselves are checked, in both forms ("…" and <…>). A path that
# starts with ./ or ../ is read from the including file's folder, as the compiler reads it. A
# folder of src/ in no layer would be checked in neither direction: it fails, added to git or not.
layers=$(grep -E '^[a-z]' src/layers.txt | tr '\n' ' ')
if wanted layers; then
  while IFS= read -r folder; do
    [[ " $layers " == *" $folder "* ]] || { echo "src/$folder: in no layer (list it in src/layers.txt)" >&2; status=1; }
  done < <(git ls-files --cached --others --exclude-standard -- 'src/*/*' | cut -d/ -f2 | sort -u)
fi
if wanted layers && ! { git ls-files -z -- 'src/*/*' | xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true; } |
  awk -v layers="$layers" '
    BEGIN { n = split(layers, order, " "); for (i = 1; i <= n; i++) rank[order[i]] = i }
    # The path with its "." and ".." steps taken, relative to src/ when it lies under it.
    function resolve(path,    n, part, kept, k, i, out) {
      n = split(path, part, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (part[i] == "." || part[i] == "") continue
        if (part[i] == ".." && k > 0 && kept[k] != "..") { k--; continue }
        kept[++k] = part[i]
      }
      out = ""
      for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
      return out
    }
    {
      split($0, at, ":"); split(at[1], path, "/"); from = path[2]
      if (!(from in rank)) next
      line = substr($0, length(at[1]) + length(at[2]) + 3)
      if (!match(line, /["<][^">]*[">]/)) next
      header = substr(line, RSTART + 1, RLENGTH - 2)
      if (header ~ /^\.\.?\//) {
        folder = at[1]; sub(/\/[^\/]*$/, "", folder)
        target = resolve(folder "/" header)
        if (target !~ /^src\//) next
        target = substr(target, 5)
      } else {
        target = resolve(header)
      }
      split(target, part, "/"); to = part[1]
      if ((to in rank) && rank[to] > rank[from]) {
        print at[1] ":" at[2] ": src/" from " includes " header " (src/" target "), a header of the layer above it" > "/dev/stderr"
        found = 1
      }
    }
    END { exit found }'; then
  echo "lint: upward includes (move the code down, or pass what it needs in from above)" >&2
  status=1
fi

if wanted docs && ! node scripts/check-docs.mjs docs/architecture.md; then
  echo "lint: docs/architecture.md names what the tree no longer has (say what it is now)" >&2
  status=1
fi

exit $status
