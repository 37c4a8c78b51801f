#!/usr/bin/env bash
# Builds and runs the import benchmark against a build's core library.
# Usage: bench/database/import_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(readlink -f "$1")
out=$build/bench-database-import
c++ -std=c++20 -O2 -I src bench/database/import_bench.cc "$build/libvellumtap_core.a" -lsqlite3 \
  -o "$out"
"$out" schema/vellumtap.sql "${2:-3}"
