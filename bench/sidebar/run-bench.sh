#!/usr/bin/env bash
# Prints the sidebar list figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec env QT_QPA_PLATFORM=offscreen "$build/bench/sidebar/bench_sidebar_list"
