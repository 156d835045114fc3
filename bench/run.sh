#!/usr/bin/env bash
# Builds quillfen and runs the benchmarks in a private desktop; they print
# their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps --test
scripts/build
scripts/in-desktop node bench/day.js
scripts/in-desktop node bench/month.js
scripts/in-desktop node bench/search.js
scripts/in-desktop node bench/parties.js
scripts/in-desktop node bench/files.js
