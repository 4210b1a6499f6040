#!/usr/bin/env bash
# Prints the slate editor's keystroke-to-frame figures: run-bench.sh BUILD_DIR (a release build for
# real figures). Without a display it draws offscreen.
set -euo pipefail
build=${1:?build folder}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/bench/slates/bench_slate_typing"
