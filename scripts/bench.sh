#!/bin/sh
# Prints the timing measurements of the virtual PC. Usage: scripts/bench.sh [BUILD]
set -e
build=$(cd "${1:-build}" && pwd)
# The run prints as it goes; its whole output then becomes
# docs/measurements.md: the figures of the code as it stands.
if [ -z "${KORVALIN_BENCH_RUN:-}" ]; then
  doc=$(cd "$(dirname "$0")/.." && pwd)/docs/measurements.md
  log=$(mktemp)
  KORVALIN_BENCH_RUN=1 sh "$0" "$build" | tee "$log"
  sh "$(dirname "$0")/measurements_doc.sh" "$log" >"$doc.tmp" && mv "$doc.tmp" "$doc"
  rm -f "$log"
  echo "== written to docs/measurements.md"
  exit 0
fi
pc=$build/show/korvalin-pc
. "$(dirname "$0")/lateness.sh"
. "$(dirname "$0")/xvfb.sh"

# The CPU seconds of the X server so far, in clock ticks.
x_ticks() { awk '{ print $14 + $15 }' /proc/$xvfb/stat; }

# Runs the rest of the line under /usr/bin/time (with DISPLAY=$display) and
# prints its CPU and the X server's, over the seconds it ran.
cpu_per_second() {
  x0=$(x_ticks)
  DISPLAY=$display /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
  x1=$(x_ticks)
  awk -v x="$((x1 - x0))" -v t="$(getconf CLK_TCK)" \
    '{ if ($1 < 5) printf "  failed (ended after %s s)", $1; else printf "%8.3f", ($2 + $3 + x / t) / $1 }' "$work/time"
}

# The window's cost: CPU seconds a second of show, korvalin-pc (with its
# guest) and the X server together, over the point cloud, under Xvfb at
# three window sizes in every scale mode: drawn by our painter, and (GL)
# by SDL's OpenGL renderer kept over Mesa's llvmpipe (KORVALIN_ACCELERATED=1),
# the graphics card's path emulated by the processor.
window_bench() {
  echo "== window under Xvfb: CPU seconds a second of show, korvalin-pc and X server together (point cloud)"
  if ! command -v Xvfb >/dev/null; then echo "skipped: Xvfb is not installed (scripts/setup.sh test)"; return; fi
  show=$(cd "$build/show" && pwd)
  work=$(mktemp -d)
  printf '%-10s %8s %8s %8s %8s %14s %14s\n' window sharp integer stretch crt "sharp (GL)" "crt (GL)"
  echo "           (GL: software-emulated OpenGL, llvmpipe; a graphics card does that work itself)"
  # The window opens at the largest multiple of 320x240 within 9/10 of the screen.
  for sizes in 640x480:1024x768 1280x960:1600x1200 2560x1920:3200x2400; do
    start_xvfb "${sizes#*:}" || { echo "${sizes%%:*}: Xvfb did not start"; continue; }
    line=$(printf '%-10s' "${sizes%%:*}")
    for scale in sharp integer stretch crt; do
      line="$line $(cd "$work" && cpu_per_second "$show/korvalin-pc" --display window --scale $scale "$show/KORVALIN.004")"
    done
    for scale in sharp crt; do
      line="$line       $(cd "$work" && KORVALIN_ACCELERATED=1 cpu_per_second "$show/korvalin-pc" --display window \
        --scale $scale "$show/KORVALIN.004")"
    done
    echo "$line"
    kill $xvfb; wait $xvfb 2>/dev/null || true
  done
  (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$show/korvalin-pc" --display none "$show/KORVALIN.004")
  echo "headless   $(awk '{ printf "%8.3f", ($2 + $3) / $1 }' "$work/time") (the same run with --display none)"
  rm -rf "$work"
}

# The same for an emulator: DOSBox (surface output, nearest scaler) playing
# the DOS build's point cloud under Xvfb, when both are there.
emulator_bench() {
  echo "== DOSBox under Xvfb: CPU seconds a second of show, the emulator and X server together (point cloud)"
  if ! command -v dosbox >/dev/null; then echo "skipped: DOSBox is not installed"; return; fi
  if [ ! -f "$build/dos/KORVALIN.004" ]; then echo "skipped: no DOS build in $build/dos (make dos)"; return; fi
  work=$(mktemp -d)
  mkdir -p "$work/c" "$work/home"
  cp "$build/dos/KORVALIN.004" "$work/c/PART.EXE"
  for scaler in normal2x:640x400 normal3x:960x600; do
    cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[render]
frameskip=0
aspect=false
scaler=${scaler%%:*}
[cpu]
core=normal
cputype=386
cycles=fixed 40000
[mixer]
nosound=true
[autoexec]
mount c $work/c
c:
PART.EXE
exit
CONF
    # The emulator now and then ends at once, without a word: then it runs again.
    for _ in 1 2 3; do
      start_xvfb 1024x768 || { echo "${scaler#*:}: Xvfb did not start"; break; }
      result=$(HOME=$work/home SDL_AUDIODRIVER=dummy cpu_per_second dosbox -conf "$work/dosbox.conf")
      kill $xvfb; wait $xvfb 2>/dev/null || true
      case $result in *failed*) ;; *) break ;; esac
    done
    echo "${scaler#*:}  $result"
  done
  rm -rf "$work"
}
# The probe and one part in real time, idle and with one busy process per
# core (bench/cpu_load, bounded to a minute): how late the waits woke and
# how many woke after the next retrace had begun.
load_bench() {
  cores=$(nproc)
  echo "== real-time waits, idle and under load ($cores busy processes), load average $(cut -d' ' -f1 /proc/loadavg)"
  echo "| run                         | waits |  p50 late |  p99 late |  max late | missed |"
  echo "|-----------------------------|-------|-----------|-----------|-----------|--------|"
  trace=$(mktemp)
  for load in idle loaded; do
    load_pid=
    if [ $load = loaded ]; then
      "$build/bench/cpu_load" 60 "$cores" &
      load_pid=$!
      sleep 1
    fi
    for program in "$build/bench/retrace_probe 700" "$build/show/KORVALIN.004"; do
      : >"$trace"
      (cd "$build/show" && KORVALIN_TIMING="$trace" $pc --display none $program >/dev/null)
      lateness "$trace" | awk -v name="$(basename "${program%% *}"), $load" '
        { printf "| %-27s | %5d | %6.3f ms | %6.3f ms | %6.3f ms | %6d |\n", name, $1, $2, $3, $4, $5 }'
    done
    [ -n "$load_pid" ] && { kill "$load_pid"; wait "$load_pid" 2>/dev/null || true; }
  done
  rm -f "$trace"
}
echo "== 700 retrace waits in real time, headless"
$pc --display none $build/bench/retrace_probe 700
load_bench
echo "== --frames: 1000 frames of a guest that only waits for the retrace"
out=$(mktemp -d)
start=$(date +%s%N)
$pc --frames "$out" $build/bench/retrace_probe 1000
end=$(date +%s%N)
echo "frames written       $(ls "$out" | wc -l)"
echo "seconds              $(awk "BEGIN { printf \"%.3f\", ($end - $start) / 1e9 }")"
rm -rf "$out"
# Recording the whole show: seconds and speed against real time (the show's
# frames, one retrace of 1796/125875 s each), all processors and then two;
# the CPU seconds of every process of the run, and the load average as it
# began (two pinned cores are only the run's when nothing else uses them).
show_frames=$("$build/tools/show_facts" frames)
echo "== recording the whole show ($(awk -v f="$show_frames" 'BEGIN { printf "%.1f", f * 1796 / 125875 }') s of show)"
rec=$(mktemp -d)
show_dir=$(cd "$build/show" && pwd)
children_cpu() {  # $children_cpu: the user + system seconds of this shell's children so far
  times >"$rec/times"  # here, not in a $(...) subshell, whose children would be none
  children_cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$rec/times")
}
record() {  # record LABEL CPUS OPTIONS...
  label=$1 cpus=$2; shift 2
  pin=; [ -n "$cpus" ] && pin="taskset -c $cpus"
  load=$(cut -d' ' -f1 /proc/loadavg)
  children_cpu && cpu0=$children_cpu
  start=$(date +%s%N)
  (cd "$show_dir" && $pin ./korvalin-pc "$@" 2>/dev/null)
  end=$(date +%s%N)
  children_cpu && cpu=$(awk -v a="$cpu0" -v b="$children_cpu" 'BEGIN { print b - a }')
  out=$(eval echo \$$#)
  awk -v l="$label" -v ns=$((end - start)) -v bytes="$(du -sb "$out" | cut -f1)" -v f="$show_frames" -v cpu="$cpu" \
    -v load="$load" 'BEGIN { s = ns / 1e9; printf "%-28s %7.2f s  %6.1fx real time  %6.1f MB  %6.1f CPU s  load %s\n",
    l, s, f * 1796 / 125875 / s, bytes / 1e6, cpu, load }'
  rm -rf "$out"
}
record ".mp4 1280x800, all cores" "" --record "$rec/show.mp4"
record ".mp4 1280x800, 2 cores" 2,3 --record "$rec/show.mp4"
record ".mp4 1600x1200, 2 cores" 2,3 --video-size 1600x1200 --record "$rec/show.mp4"
record ".mp4 1600x1200 crt, 2 cores" 2,3 --video-size 1600x1200 --video-look crt --record "$rec/show.mp4"
record ".mov" "" --record "$rec/show.mov"
record ".mov, 2 cores" 2,3 --record "$rec/show.mov"
record "--frames" "" --frames "$rec/frames"
record "--frames, 2 cores" 2,3 --frames "$rec/frames"
rm -rf "$rec"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && { echo "== $(basename "$b")"; "$b" --benchmark_min_time=0.2 2>/dev/null; }
done
window_bench
sh "$(dirname "$0")/window_cost.sh" "$build"
sh "$(dirname "$0")/seek_bench.sh" "$build"
emulator_bench
echo "== each program in real time, headless (scripts/timing.sh)"
bash "$(dirname "$0")/timing.sh" "$build"
if command -v tmux >/dev/null && command -v xterm >/dev/null; then
  echo "== the terminal view: CPU seconds a second of show, less --display none (scripts/terminal_cost.sh)"
  sh "$(dirname "$0")/terminal_cost.sh" "$build"
fi
echo "== the page in headless Chromium: the whole show in real time (about two minutes)"
python3 "$(dirname "$0")/../web/tests/page_bench.py" --web "$build/web" --show "$build/show"
exit 0
