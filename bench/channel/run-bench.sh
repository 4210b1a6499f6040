#!/usr/bin/env bash
# Prints the channel figures (opening, changes reaching the rows): run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
env QT_QPA_PLATFORM=offscreen "$build/bench/channel/bench_channel_open"
env QT_QPA_PLATFORM=offscreen "$build/bench/channel/bench_message_rows"
