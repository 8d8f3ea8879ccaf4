#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
status=0
# Format, the pages' rules and the layers' includes: before the build, which they do not need.
bash scripts/lint.sh || status=1
# The program, the stand-ins and the tools; the native suites are built and run once, under
# AddressSanitizer, by scripts/test.d/sanitizers.sh (building them twice cost a two-core machine
# a quarter of an hour).
KORIMEL_BUILD_TESTS=OFF bash scripts/build.sh
# The executor's environment test also runs under a Turkish locale (its upper-casing must not
# follow the locale); generate it when the machine can, else that test skips.
locale -a 2>/dev/null | grep -qi '^tr_TR.utf' || localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 2>/dev/null || true
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra" || status=1
done
exit $status
