#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
status=0
# Format, the pages' rules and the layers' includes: before the build, which they do not need.
bash scripts/lint.sh || status=1
bash scripts/build.sh
# The executor's environment test also runs under a Turkish locale (its upper-casing must not
# follow the locale); generate it when the machine can, else that test skips.
locale -a 2>/dev/null | grep -qi '^tr_TR.utf' || localedef -i tr_TR -f UTF-8 tr_TR.UTF-8 2>/dev/null || true
# Native tests run inside a private session bus, so keychain and notification tests never touch
# the desktop's own services.
dbus-run-session -- ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra" || status=1
done
exit $status
