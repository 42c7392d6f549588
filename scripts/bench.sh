#!/bin/sh
# Prints the timing measurements of the virtual PC. Usage: scripts/bench.sh [BUILD]
set -e
build=${1:-build}
pc=$build/show/korvalin-pc
echo "== 700 retrace waits in real time, headless"
$pc --display none $build/bench/retrace_probe 700
echo "== --frames: 1000 frames of a guest that only waits for the retrace"
out=$(mktemp -d)
start=$(date +%s%N)
$pc --frames "$out" $build/bench/retrace_probe 1000
end=$(date +%s%N)
echo "frames written       $(ls "$out" | wc -l)"
echo "seconds              $(awk "BEGIN { printf \"%.3f\", ($end - $start) / 1e9 }")"
rm -rf "$out"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && { echo "== $(basename "$b")"; "$b" --benchmark_min_time=0.2 2>/dev/null; }
done
exit 0
