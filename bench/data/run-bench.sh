#!/usr/bin/env bash
# Prints the cache database figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec "$build/bench/data/bench_cache_database"
