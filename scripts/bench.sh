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
# Recording the whole show: seconds and speed against real time (8192
# retraces of 1796/125875 s each), all processors and then two.
echo "== recording the whole show (116.9 s of show)"
rec=$(mktemp -d)
show_dir=$(cd "$build/show" && pwd)
record() {  # record LABEL CPUS OPTIONS...
  label=$1 cpus=$2; shift 2
  pin=; [ -n "$cpus" ] && pin="taskset -c $cpus"
  start=$(date +%s%N)
  (cd "$show_dir" && $pin ./korvalin-pc "$@" 2>/dev/null)
  end=$(date +%s%N)
  out=$(eval echo \$$#)
  awk -v l="$label" -v ns=$((end - start)) -v bytes="$(du -sb "$out" | cut -f1)" \
    'BEGIN { s = ns / 1e9; printf "%-28s %7.2f s  %6.1fx real time  %6.1f MB\n", l, s, 8192 * 1796 / 125875 / s, bytes / 1e6 }'
  rm -rf "$out"
}
record ".mp4 1280x800, all cores" "" --record "$rec/show.mp4"
record ".mp4 1280x800, 2 cores" 2,3 --record "$rec/show.mp4"
record ".mov" "" --record "$rec/show.mov"
record ".mov, 2 cores" 2,3 --record "$rec/show.mov"
record "--frames" "" --frames "$rec/frames"
record "--frames, 2 cores" 2,3 --frames "$rec/frames"
rm -rf "$rec"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && { echo "== $(basename "$b")"; "$b" --benchmark_min_time=0.2 2>/dev/null; }
done
exit 0
