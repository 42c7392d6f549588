#!/bin/sh
# Prints how long a seek takes to show its frame in the window, under Xvfb:
# the host notes each seek's time from the key (or its own start) to the
# frame out in the KORVALIN_TIMING file. Before: one replay of the whole
# show in virtual time, every frame handed over. Then how the show keeps
# time in the 10 s after a seek, beside the 10 s from its start: the
# programs' real-time waits in the same file. Usage: seek_bench.sh [BUILD]
build=$(cd "${1:-build}" && pwd)
show=$build/show
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/lateness.sh"
echo "== seeks in the window (ms from the key to its frame out; best and worst of 3; a busy machine is noisy)"
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skipped: Xvfb or xdotool is not installed (scripts/setup.sh test)"; exit 0
fi
start_xvfb 1024x768 || { echo "Xvfb did not start"; exit 0; }
work=$(mktemp -d)
# play START HOLD KEYS...: the window opens at START, the trace in
# $work/t; each key waits 0.7 s after the last; the show plays HOLD s more
# and q ends it (a show already ended takes no key).
play() {
  start=$1 hold=$2; shift 2
  rm -f "$work/t"
  KORVALIN_TIMING=$work/t DISPLAY=$display "$show/korvalin-pc" --display window --start-at "$start" \
    >/dev/null 2>&1 &
  pc=$!
  sleep 1
  wid=$(DISPLAY=$display xdotool search --pid $pc 2>/dev/null | head -1)
  for key in "$@"; do DISPLAY=$display xdotool key --window "$wid" "$key" 2>/dev/null; sleep 0.7; done
  sleep "$hold"
  DISPLAY=$display xdotool key --window "$wid" q 2>/dev/null
  wait $pc
}
# seek LABEL START SEEKS KEYS...: the last seek is the one measured, when
# SEEKS were noted (the start's and the keys'; a key a second after the
# start lands about 5 s before it), with the frame it showed; else "lost".
seek() {
  label=$1 start=$2 seeks=$3; shift 3
  times=
  for _ in 1 2 3; do
    play "$start" 0 "$@"
    seen=$(grep '^korvalin-pc seek' "$work/t" | awk -v n="$seeks" 'NR == n { print $4, $3 }')
    [ -n "$seen" ] && times="$times$seen
"
  done
  printf '%s' "$times" | sort -n |
    awk -v l="$label" '{ t[NR] = $1; f = $2 } END { if (NR < 3) { printf "%-40s %8s\n", l, "lost"; exit }
                        printf "%-40s %8.1f %8.1f %8d\n", l, t[1] / 1e6, t[NR] / 1e6, f }'
}
# pace LABEL START KEYS...: the waits of the 10 s after the last key (or
# the start), the programs of before a seek being gone without a trace.
pace() {
  label=$1 start=$2; shift 2
  hold=9.3
  [ $# -eq 0 ] && hold=9
  play "$start" "$hold" "$@"
  lateness "$work/t" | awk -v l="$label" '{ printf "%-40s %6d %7.3f %7.3f %6d\n", l, $1, $3, $4, $5 }'
}
before=$( { /usr/bin/time -f %e "$show/korvalin-pc" --virtual-time --display none >/dev/null; } 2>&1)
printf '%-40s %8s %8s %8s\n' seek best worst frame
printf '%-40s %8.1f\n' "before: a whole replay, frames handed over" "$(awk -v s="$before" 'BEGIN { print s * 1000 }')"
seek "first frame of --start-at 8000f" 8000f 1
seek "<- to about 10 %" 1119f 2 Left
seek "<- to about 50 %" 4396f 2 Left
seek "-> to the last frame" 8000f 2 Right
seek ", one retrace back, paused at about 50 %" 4046f 2 space comma
seek "Home from the last part" 7900f 2 Home
echo "== real-time waits in the window, 10 s after a seek and from the start (ms late; one run each, noisy)"
printf '%-40s %6s %7s %7s %6s\n' playback waits p99 max missed
pace "from the start" 0f
pace "after <- to about 50 %" 4396f Left
kill $xvfb; wait $xvfb 2>/dev/null
rm -rf "$work"
