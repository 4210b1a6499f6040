#!/usr/bin/env bash
# Prints the message body rendering figures: run-bench.sh BUILD_DIR (a release build for real figures)
set -euo pipefail
build=${1:?build folder}
"$build/bench/render/bench_message_body"
exec "$build/bench/render/bench_hostile_bodies"
