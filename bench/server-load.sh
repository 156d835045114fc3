#!/usr/bin/env bash
# The account server's load benchmark (bench/server_load.cpp): builds the
# server into build/server when needed and prints its figures for SQLite and
# PostgreSQL. PostgreSQL is started in a temporary folder, as for the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUILLFEN_SERVER_BUILD:-build/server}"
cmake -S server -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillfen-server server_load
exec "$build/server_load" "$build/quillfen-server"
