#!/usr/bin/env bash
# Runs the end-to-end suites in a private X server and session bus, with a
# small window manager so that maximising and moving behave as on a desktop.
# Usage: tests/e2e/run.sh [test files…]   (default: every tests/e2e/*.test.js)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${QUILLFEN_E2E_INNER:-}" ]; then
  export QUILLFEN_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
window_manager=$!
trap 'kill $window_manager 2>/dev/null || true' EXIT
sleep 0.5
if [ $# -eq 0 ]; then set -- tests/e2e/*.test.js; fi
node --test --test-concurrency=1 "$@"
