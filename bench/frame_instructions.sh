#!/bin/sh
# The instruction count of one play frame on each blit path, against a memcpy of the frame, under callgrind:
# deterministic, so that a renderer change is judged without timing noise. Builds what it needs.
#
#   bench/frame_instructions.sh [build-folder]
#
# The build folder defaults to build/default (the release preset) configured with the benchmarks.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVELMI_TESTS=ON -DTOVELMI_BENCH=ON
fi
cmake --build "$build" --target bench_frame_instructions
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
frames=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/counts" \
  "$build/bench_frame_instructions" 2>"$out/valgrind.log" | sed -n 's/^frames per count: //p')
[ -n "$frames" ] || { cat "$out/valgrind.log" >&2; exit 1; }
# Each dump names its part in a "desc: Trigger: Client Request: <name>" line and totals it in "summary:".
for f in "$out"/counts.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  total=$(sed -n 's/^summary: //p' "$f" | cut -d' ' -f1)
  [ -n "$name" ] && echo "$name $total"
done | awk -v frames="$frames" '
  { count[$1] = $2 / frames; order[++n] = $1 }
  END {
    printf "%-8s %14s %10s\n", "part", "instructions", "x memcpy"
    for (i = 1; i <= n; i++)
      printf "%-8s %14.0f %10.2f\n", order[i], count[order[i]], count[order[i]] / count["memcpy"]
  }'
