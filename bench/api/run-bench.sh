#!/usr/bin/env bash
# Prints the query cache figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec env QT_QPA_PLATFORM=offscreen "$build/bench/api/bench_api_cache"
