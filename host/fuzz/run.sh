#!/usr/bin/env bash
# Runs every host fuzzer for a while on a scratch copy of its seeds.
# Usage: host/fuzz/run.sh BUILD_FOLDER SECONDS_EACH
# The build folder is one configured with -DQUILLFEN_FUZZ=ON and clang (the
# target `fuzzers`). A crash, a hang or a failed check stops the run with
# its input saved in BUILD_FOLDER/fuzz-crashes/; it then belongs in
# host/tests as a test of its own, next to its fix.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="$2"
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for name in page_path content_type bridge_message; do
  mkdir -p "$work/$name"
  # New inputs go into the first folder only, so the seeds stay as committed.
  if "$build/fuzz_$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
       -dict="$here/$name.dict" -artifact_prefix="$crashes/$name-" -print_final_stats=1 \
       "$work/$name" "$here/corpus/$name" >"$work/$name.log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")"
    echo "fuzz_$name: $runs inputs in ${seconds}s, no failure"
  else
    echo "fuzz_$name FAILED:"
    grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "$work/$name.log" | head -20
    status=1
  fi
done
exit $status
