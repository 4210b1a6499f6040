#!/usr/bin/env bash
# Prints the channel opening figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec env QT_QPA_PLATFORM=offscreen "$build/bench/channel/bench_channel_open"
