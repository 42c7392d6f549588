#!/bin/sh
# bios_palette.sh: the VGA BIOS's default mode-13h palette, as the emulator
# has it. Builds the DOS programs, runs DACDUMP.EXE in DOSBox (emulate.sh),
# which sets mode 13h through the BIOS and reads the DAC back through its
# ports into DAC.BIN on the emulator's drive, then prints the 256 entries.
#   sh tests/dos/bios_palette.sh BUILD OUT
# Prints one line an entry, "index red green blue", 6-bit components; the
# 768 bytes stay in OUT/c/DAC.BIN.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd) out=$2
sh "$root/scripts/dos_build.sh" "$build" >/dev/null
sh "$root/tests/dos/emulate.sh" "$build" "$build/dos-tree/tools/DACDUMP.EXE" "$out" 0 >/dev/null
dac=$out/c/DAC.BIN
[ "$(wc -c <"$dac" 2>/dev/null)" = 768 ] || { echo "bios_palette.sh: no 768-byte $dac from the emulator" >&2; exit 1; }
od -An -v -tu1 -w3 "$dac" | awk '{ printf "%d %d %d %d\n", NR - 1, $1, $2, $3 }'
