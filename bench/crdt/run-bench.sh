#!/usr/bin/env bash
# Replays the B4 editing trace through our engine and through the reference implementation and
# prints both lines and the ratios. Usage: run-bench.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?build folder}
trace=${VANTU_B4_TRACE:-$root/../shared/data/automerge-paper.json.gz}
expected="$root/tests/crdt/fixtures/b4-trace-final-state.json"
bin="$build/bench/crdt/vantu-crdt-bench"

if [ ! -f "$trace" ]; then
  echo "crdt: the B4 trace is not at $trace (set VANTU_B4_TRACE)" >&2
  exit 1
fi
ours=$("$bin" "$trace" "$expected")
echo "$ours"
if [ -d "$root/tests/interop/node_modules/yjs" ]; then
  ref=$(node --expose-gc "$here/yjs-b4.mjs" "$trace")
  echo "$ref"
  field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1" | head -n1; }
  awk -v a="$(field "$ref" apply_ms)" -v b="$(field "$ours" apply_ms)" \
      -v c="$(field "$ref" peak_kib)" -v d="$(field "$ours" peak_kib)" \
      -v e="$(field "$ref" apply_cpu_ms)" -v f="$(field "$ours" apply_cpu_ms)" \
      'BEGIN { printf "b4 speedup=%.1fx cpu_speedup=%.1fx memory_ratio=%.2f\n", a / b, e / f, d / c }'
else
  echo "crdt: run ./run deps to install the reference peer for the comparison" >&2
fi
