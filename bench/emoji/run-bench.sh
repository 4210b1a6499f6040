#!/usr/bin/env bash
# Prints the emoji scanner and catalogue search figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec "$build/bench/emoji/bench_emoji"
