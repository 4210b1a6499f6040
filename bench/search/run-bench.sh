#!/usr/bin/env bash
# Prints the local search figures over 200,000 cached messages: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec "$build/bench/search/bench_local_search" 7
