#!/usr/bin/env bash
# Runs the end-to-end suites against build/quillfen in a private desktop.
# Usage: tests/e2e/run.sh [test files…]   (default: every tests/e2e/*.test.js)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -eq 0 ]; then set -- tests/e2e/*.test.js; fi
# A hung window must fail its test, not the whole run.
exec scripts/in-desktop node --test --test-concurrency=1 --test-timeout=300000 "$@"
