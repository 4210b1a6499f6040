#!/usr/bin/env bash
# Prints the composer format figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec env QT_QPA_PLATFORM=offscreen "$build/bench/compose/bench_message_format"
