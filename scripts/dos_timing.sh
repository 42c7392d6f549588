#!/bin/sh
# The DOS build's timing in DOSBox: how long each part and the whole show
# play in the emulator (with the settings of tests/dos/emulate.sh:
# fixed 40000 cycles a millisecond), against the ideal, the length in
# virtual time where drawing costs nothing. The emulator's own start and
# end are measured once with no program and taken off.
#   scripts/dos_timing.sh [BUILD]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
T_ns=14268123.138  # 800 * 449 / 25.175 MHz
sh "$root/scripts/dos_build.sh" "$build" >/dev/null

ideal_s() {  # frames written in virtual time, times the retrace period
  rm -rf "$work/frames"
  (cd "$build/show" && ./korvalin-pc --frames "$work/frames" "./$1" >/dev/null)
  ls "$work/frames" | wc -l | awk -v T="$T_ns" '{ printf "%.3f", $1 * T / 1e9 }'
}
emulated_s() {  # seconds the emulator ran the program
  sh "$root/tests/dos/emulate.sh" "$build" "$1" "$work/run" 0 | awk '{ print $(NF - 1) }'
}

base=$( (emulated_s -; emulated_s -; emulated_s -) | sort -n | sed -n 2p)
echo "| program        | in DOSBox  |   ideal    |  off     |"
echo "|----------------|------------|------------|----------|"
for p in KORVALIN.001 KORVALIN.002 KORVALIN.003 KORVALIN.004 KORVALIN.005 KORVALIN.006 KORVALIN.007 KORVALIN.EXE; do
  native=$p
  [ "$p" = KORVALIN.EXE ] && native=KORVALIN
  ideal=$(ideal_s "$native")
  len=$(emulated_s "$p")
  awk -v name="$p" -v len="$len" -v base="$base" -v ideal="$ideal" 'BEGIN {
    l = len - base
    printf "| %-14s | %8.3f s | %8.3f s | %+6.2f %% |\n", name == "KORVALIN.EXE" ? "whole show" : name, l, ideal, 100 * (l - ideal) / ideal }'
done
