#!/usr/bin/env bash
# Prints the realtime event handling figures: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
exec "$build/bench/realtime/bench_realtime_events"
