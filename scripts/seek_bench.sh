#!/bin/sh
# Prints how long a seek takes to show its frame in the window, under Xvfb:
# the host notes each seek's time from the key (or its own start) to the
# frame out in the KORVALIN_TIMING file. Before: one replay of the whole
# show in virtual time, every frame handed over. Usage: seek_bench.sh [BUILD]
build=$(cd "${1:-build}" && pwd)
show=$build/show
. "$(dirname "$0")/xvfb.sh"
echo "== seeks in the window (ms from the key to its frame out; best and worst of 3; a busy machine is noisy)"
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skipped: Xvfb or xdotool is not installed (scripts/setup.sh test)"; exit 0
fi
start_xvfb 1024x768 || { echo "Xvfb did not start"; exit 0; }
work=$(mktemp -d)
ms() { awk '{ printf "%.1f", $1 / 1e6 }'; }
# seek LABEL START KEYS...: the window opens at START; each key waits 0.7 s
# after the last; the last seek noted is the one measured.
seek() {
  label=$1 start=$2; shift 2
  times=
  for _ in 1 2 3; do
    rm -f "$work/t"
    KORVALIN_TIMING=$work/t DISPLAY=$display "$show/korvalin-pc" --display window --start-at "$start" \
      >/dev/null 2>&1 &
    pc=$!
    sleep 1
    wid=$(DISPLAY=$display xdotool search --pid $pc 2>/dev/null | head -1)
    for key in "$@"; do DISPLAY=$display xdotool key --window "$wid" "$key"; sleep 0.7; done
    DISPLAY=$display xdotool key --window "$wid" q
    wait $pc
    times="$times $(grep '^korvalin-pc seek' "$work/t" | tail -1 | cut -d' ' -f4)"
  done
  echo "$times" | tr ' ' '\n' | grep . | sort -n |
    awk -v l="$label" '{ t[NR] = $1 } END { printf "%-40s %8.1f %8.1f\n", l, t[1] / 1e6, t[NR] / 1e6 }'
}
before=$( { /usr/bin/time -f %e "$show/korvalin-pc" --virtual-time --display none >/dev/null; } 2>&1)
printf '%-40s %8s %8s\n' seek best worst
printf '%-40s %8.1f\n' "before: a whole replay, frames handed over" "$(awk -v s="$before" 'BEGIN { print s * 1000 }')"
seek "first frame of --start-at 8000f" 8000f
seek "<- to 10 % (frame 819)" 1169f Left
seek "<- to 50 % (frame 4096)" 4446f Left
seek "-> to the last frame (8191)" 8000f Right
seek ", one retrace back, paused at 50 %" 4096f space comma
seek "Home from the last part" 7900f Home
kill $xvfb; wait $xvfb 2>/dev/null
rm -rf "$work"
