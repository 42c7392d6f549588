#!/bin/sh
# The window's steady cost: the point cloud in a 1280x960 window (sharp,
# our painter) under Xvfb, over 10 s from 2 s in: CPU (% of a core) and
# context switches a second of korvalin-pc, its guest and the X server,
# each counted over all its threads; then the floor (bench/x_floor: the
# same wakes and one small request a frame, nothing drawn), and the guest
# alone (--display none).
# Usage: scripts/window_cost.sh [BUILD] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
. "$(dirname "$0")/xvfb.sh"
if ! command -v Xvfb >/dev/null; then echo "skipped: Xvfb is not installed (scripts/setup.sh test)"; exit 0; fi

# "CPU-ns switches" of a process, over its threads; "0 0" when it is gone.
usage() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%d ", ns }'
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { printf "%d\n", n }'
}

# One run of the command line (korvalin-pc, or the floor): a row of CPU
# and switches a second for it, its child (the guest) and the X server.
measure() {
  "$@" >/dev/null 2>&1 &
  pc=$!
  sleep 2
  guest=$(cat /proc/$pc/task/$pc/children)
  a="$(usage $pc) $(usage $guest) $(usage ${xvfb:-0})"
  sleep 10
  b="$(usage $pc) $(usage $guest) $(usage ${xvfb:-0})"
  wait $pc || true
  echo "$a $b" | awk '{ s = 10e9 / 100
    printf "%6.2f %% %5.0f/s  %6.2f %% %5.0f/s  %6.2f %% %5.0f/s  %6.2f %%\n",
      ($7 - $1) / s, ($8 - $2) / 10, ($9 - $3) / s, ($10 - $4) / 10, ($11 - $5) / s, ($12 - $6) / 10,
      ($7 + $9 + $11 - $1 - $3 - $5) / s }'
}

echo "== the window's steady cost: point cloud, 1280x960 sharp, 10 s; load average $(cut -d' ' -f1 /proc/loadavg)"
echo "   korvalin-pc        guest              X server           all"
start_xvfb 1600x1200 || { echo "Xvfb did not start"; exit 0; }
host="$build/show/korvalin-pc"
cloud="$build/show/KORVALIN.004"
for _ in $(seq "$runs"); do DISPLAY=$display measure "$host" --display window --scale sharp "$cloud"; done
if [ -x "$build/bench/x_floor" ]; then
  echo "   the floor (bench/x_floor: a guest's wakes, the scan-out's, one 8x8 request a frame; nothing drawn):"
  for _ in $(seq "$runs"); do DISPLAY=$display measure "$build/bench/x_floor" 13 1280x960; done
fi
kill $xvfb; wait $xvfb 2>/dev/null || true
xvfb=
echo "   --display none (the guest alone):"
measure "$host" --display none "$cloud"
