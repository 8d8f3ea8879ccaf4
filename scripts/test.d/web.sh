#!/usr/bin/env bash
# The pages' own tests (Vitest): models, stores, formatting and hooks.
set -euo pipefail
cd "$(dirname "$0")/../../web"
npm test
