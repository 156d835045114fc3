#!/usr/bin/env bash
# Builds the account server's libFuzzer targets into build/server-fuzz and
# runs each for SECONDS (default 5), starting from the seeds in server/fuzz/seeds.
# New inputs go to a temporary folder; a crash leaves its input in the build
# folder (crash-*) and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-5}"
build="${QUILLFEN_SERVER_FUZZ_BUILD:-build/server-fuzz}"
cmake -S server -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFEN_SERVER_FUZZ=ON -DQUILLFEN_SERVER_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target server_fuzzers >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for fuzzer in fuzz_bodies fuzz_sync; do
  seeds="server/fuzz/seeds/${fuzzer#fuzz_}"
  mkdir -p "$work/$fuzzer"
  echo "-- $fuzzer, ${seconds} s"
  status=0
  "$build/$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/" "$work/$fuzzer" "$seeds" >"$work/$fuzzer.log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$work/$fuzzer.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/$fuzzer.log"
    echo "$fuzzer failed; its input is in $build/ (crash-*, timeout-*, oom-*)"
    exit 1
  fi
done
