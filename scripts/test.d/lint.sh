#!/usr/bin/env bash
# scripts/lint.sh itself: it passes on the tree and fails on each kind of fault it checks.
set -euo pipefail
bash "$(dirname "$0")/../../tests/lint/lint_test.sh"
