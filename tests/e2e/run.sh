#!/usr/bin/env bash
# Runs the end-to-end suites against build/quillfen in a private desktop.
# Usage: tests/e2e/run.sh [test files…]   (default: every tests/e2e/*.test.js)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -eq 0 ]; then set -- tests/e2e/*.test.js; fi
# WebKit and GTK take a machine with this file for the inside of a Flatpak:
# no bubblewrap around the page, and the print portal in place of the print
# dialog. The sandbox and print tests would then fail for no fault of ours.
if [ -e /.flatpak-info ]; then
  echo "tests/e2e/run.sh: /.flatpak-info exists, so WebKit would run as inside a Flatpak; remove it to run these tests" >&2
  exit 1
fi
# A hung window must fail its test, not the whole run.
exec scripts/in-desktop node --test --test-concurrency=1 --test-timeout=300000 "$@"
