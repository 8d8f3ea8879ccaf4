#!/usr/bin/env bash
# Installs the pages' npm packages when the lock file changed since the last install, not only
# when nothing is there. The build and the lint both call it, so a clean checkout installs once.
set -euo pipefail
cd "$(dirname "$0")/../web"
cmp -s package-lock.json node_modules/.korimel-lock 2>/dev/null && exit 0
npm ci --no-audit --no-fund
cp package-lock.json node_modules/.korimel-lock
