#!/bin/sh
# link.sh: links a program of the show into a DOS MZ executable.
#   sh link.sh LINKER OBJCOPY READELF SCRIPT_DIR ELF_DIR OUTPUT OBJECTS_AND_ARCHIVES...
# Writes ELF_DIR/NAME.elf and NAME.map (for the checks) and OUTPUT, the
# executable: the ELF's header and image as bytes. The BSS is laid out smallest first
# (bss_order.ld), so that only the largest buffer can reach past 64 KB.
set -e
ld=$1 objcopy=$2 readelf=$3 dir=$4 elf=$5/$(basename "$6") out=$6
shift 6
work=$elf.link
mkdir -p "$work"
"$readelf" -SW "$@" 2>/dev/null | sed -n 's/^ *\[ *[0-9]*\] *//p' |
  awk '$1 ~ /^\.bss\./ && $2 == "NOBITS" { print $5, $1 }' |
  while read -r size name; do echo "$((0x$size)) $name"; done |
  sort -n -k1,1 | awk '!seen[$2]++ { print "    *(" $2 ")" }' >"$work/bss_order.ld"
"$ld" -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -L "$work" -T "$dir/dos.ld" -Map "$elf.map" \
  -o "$elf.elf" --start-group "$@" --end-group
"$objcopy" -O binary -j .header -j .text -j .rodata -j .data "$elf.elf" "$out"
