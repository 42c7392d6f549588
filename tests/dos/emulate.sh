#!/bin/sh
# emulate.sh: runs one DOS program of BUILD/dos in DOSBox under a private
# Xvfb and takes screenshots with the emulator's capture key while it runs.
#   sh tests/dos/emulate.sh BUILD PROGRAM OUT SECONDS_BETWEEN_SHOTS [KEY@SECONDS]
# PROGRAM is KORVALIN.EXE, run in BUILD/dos, or a part (or the path of
# another DOS program), run alone as a copy named PART.EXE in OUT/c (DOS's
# shell starts only .EXE and .COM files by name), or "-" for none. With 0 seconds it takes no screenshots. It prints how long
# the emulator ran, in seconds. With KEY@SECONDS (Escape@10) it presses KEY
# that long after the start, stays at the DOS prompt after the program, and
# ends the emulator after three more seconds of screenshots.
# Writes OUT/shots/*.png (the emulator's captures) and OUT/dosbox.conf. The
# emulator runs with no sound, a fixed speed and its own home directory; a
# capture is the next whole frame the emulated VGA shows after the key. Ends
# with the program (DOSBox exits after it), or fails after 280 s.
set -e
build=$(cd "$1" && pwd) program=$2 out=$3 every=$4 key=${5%@*} key_at=${5#*@}
for tool in dosbox Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "emulate.sh: $tool is missing (scripts/setup.sh test installs it)" >&2; exit 1; }
done
rm -rf "$out" && mkdir -p "$out/home" "$out/shots"
out=$(cd "$out" && pwd)
if [ "$program" = KORVALIN.EXE ]; then
  drive=$build/dos command=KORVALIN.EXE
elif [ "$program" = - ]; then
  drive=$build/dos command=rem
else
  drive=$out/c command=PART.EXE
  source=$build/dos/$program
  case $program in */*) source=$program ;; esac
  mkdir -p "$drive" && cp "$source" "$drive/PART.EXE"
fi
cat >"$out/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures=$out/shots
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=386
cycles=fixed 40000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[dos]
xms=false
ems=false
umb=false
keyboardlayout=none
[autoexec]
mount c $drive
c:
$command
${5:+rem }exit
CONF

# A display of its own; Xvfb picks a free number. Started side by side, an
# Xvfb may lose the race for a number, or the emulator may find the display
# gone: then both are started again.
xvfb=
dosbox_pid=
stop() {
  for pid in $dosbox_pid $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT INT TERM
export HOME="$out/home" SDL_AUDIODRIVER=dummy
window=
for _ in 1 2 3 4 5; do
  stop
  xvfb= dosbox_pid=
  : >"$out/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
  [ -s "$out/display" ] || continue
  export DISPLAY=:$(cat "$out/display")
  xdotool getdisplaygeometry >/dev/null 2>&1 || continue
  started=$(date +%s.%N)
  dosbox -conf "$out/dosbox.conf" >"$out/dosbox.log" 2>&1 &
  dosbox_pid=$!
  for _ in $(seq 300); do
    window=$(xdotool search --name DOSBox 2>/dev/null | head -1) && [ -n "$window" ] && break
    kill -0 "$dosbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] && break
done
[ -n "$window" ] || { echo "emulate.sh: no DOSBox window; see $out/dosbox.log" >&2; exit 1; }
start=$(date +%s)
if [ "$every" = 0 ]; then
  every=0.01 shots=no
else
  sleep 2  # a capture before the emulator's first frame makes it fail
fi
pressed=
while kill -0 "$dosbox_pid" 2>/dev/null; do
  sleep "$every"
  now=$(($(date +%s) - start))
  if [ -n "$key" ] && [ -z "$pressed" ] && [ "$now" -ge "$key_at" ]; then
    xdotool windowfocus "$window" key --window "$window" "$key" >/dev/null 2>&1
    pressed=$now
    echo "$program: $key pressed after $now s"
  fi
  if [ -n "$pressed" ] && [ "$now" -ge $((pressed + 3)) ]; then
    kill "$dosbox_pid"
    wait "$dosbox_pid" 2>/dev/null || true
    break
  fi
  # The emulator takes keys only with the input focus.
  [ "$shots" = no ] || xdotool windowfocus "$window" key --window "$window" ctrl+F5 >/dev/null 2>&1 || true
  [ $(($(date +%s) - start)) -lt 280 ] || { echo "emulate.sh: $program still runs after 280 s" >&2; exit 1; }
done
[ -n "$pressed" ] || wait "$dosbox_pid" || { echo "emulate.sh: DOSBox failed, see $out/dosbox.log" >&2; exit 1; }
ended=$(date +%s.%N)
dosbox_pid=
echo "$program: $(ls "$out/shots" | grep -c '\.png$') screenshots in $(awk "BEGIN { printf \"%.3f\", $ended - $started }") s"
