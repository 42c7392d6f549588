#!/bin/sh
# check.sh: the DOS programs, checked without an emulator.
#   sh tests/dos/check.sh BUILD
# Builds BUILD/dos, then checks that each of the eight programs is an MZ
# executable within its memory limits, and scans what went into it for what
# real mode cannot run: 16-bit string instructions (they wrap at 64 KB),
# static constructors (nothing runs them), heap use (there is no heap),
# 64-bit division (there is no libgcc) and SSE, MMX or CMOV (an 80386 has none).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
sh "$root/scripts/dos_build.sh" "$build" >/dev/null
dos=$build/dos elf=$build/dos-tree/elf
fail=0
bad() { echo "FAIL $*"; fail=1; }

total_launcher=0 largest_part=0
for name in KORVALIN.EXE KORVALIN.001 KORVALIN.002 KORVALIN.003 KORVALIN.004 KORVALIN.005 KORVALIN.006 KORVALIN.007; do
  f=$dos/$name
  [ -f "$f" ] || { bad "$name: missing"; continue; }
  size=$(wc -c <"$f")
  # The header's 14 words: magic, last page, pages, relocations, header
  # paragraphs, min and max memory, SS, SP, checksum, IP, CS, table, overlay.
  set -- $(od -An -tu2 -N28 "$f")
  [ "$1" = 23117 ] || { bad "$name: no MZ signature"; continue; }
  last=$2 pages=$3 relocs=$4 header=$5 min=$6 max=$7 ss=$8 sp=$9
  shift 9
  ip=$2 cs=$3
  image=$((size - header * 16))
  [ $(((size + 511) / 512)) = "$pages" ] && [ $((size % 512)) = "$last" ] || bad "$name: header gives a size other than the file's ($size bytes)"
  [ "$relocs" = 0 ] || bad "$name: $relocs relocations"
  [ "$ss" = 0 ] && [ "$cs" = 0 ] || bad "$name: CS or SS outside the image's segment"
  [ "$ip" -lt "$image" ] || bad "$name: entry point past the image"
  [ "$sp" -gt "$image" ] && [ "$sp" -le 65536 ] || bad "$name: stack top $sp not between the image's end $image and 64 KB"
  [ "$min" = "$max" ] || bad "$name: asks for more memory than it needs"
  memory=$((256 + image + min * 16))  # PSP, image, stack and BSS
  if [ "$name" = KORVALIN.EXE ]; then
    total_launcher=$memory
    [ "$memory" -le 16384 ] || bad "$name: the launcher holds $memory bytes while a part runs"
  else
    [ "$memory" -gt "$largest_part" ] && largest_part=$memory
  fi
  echo "$name: $size bytes, stack top $sp, $memory bytes in memory"
done
# A DOS with 560 KB free runs the launcher and its largest part together.
[ $((total_launcher + largest_part)) -le 573440 ] || bad "the launcher and a part need $((total_launcher + largest_part)) bytes"

for e in "$elf"/*.elf; do
  name=$(basename "$e" .elf)
  # Each instruction as "mnemonic operands"; the code is 16-bit by default.
  objdump -d -m i8086 --no-show-raw-insn "$e" | awk -F'\t' 'NF >= 2 { print $2 }' >"$e.asm"
  strings16=$(grep -E '^(rep[a-z]* )?(movs|stos|lods|scas|cmps|ins|outs)[bwld]? ' "$e.asm" | grep -v -E '%e[sd]i' || true)
  [ -z "$strings16" ] || bad "$name: string instructions with 16-bit addresses: $(echo "$strings16" | head -1)"
  simd=$(grep -E '%x?mm[0-9]|^cmov|^(f?cmov|bswap|cmpxchg|xadd|rdtsc|cpuid)' "$e.asm" | head -1 || true)
  [ -z "$simd" ] || bad "$name: an instruction an 80386 lacks: $simd"
  ctors=$(objdump -h "$e" | grep -E '\.(init_array|ctors)' | awk '$3 != "00000000"' || true)
  [ -z "$ctors" ] || bad "$name: static constructors"
done

# What the objects ask of a library: undefined symbols across all of them.
objects=$(find "$build/dos-tree" -name '*.obj' -o -name '*.a' | sort)
undefined=$(nm -u $objects 2>/dev/null | awk 'NF == 2 { print $2 }' | sort -u)
for s in $undefined; do
  case $s in
    __udivdi3 | __divdi3 | __umoddi3 | __moddi3 | __udivmoddi4 | __divmoddi4 | __fix*di | __float*di*)
      bad "64-bit division or conversion: $s" ;;
    malloc | calloc | realloc | free | _Zn[wa]j* | _Zd[la]Pv* | __cxa_*)
      bad "heap or run-time support: $s" ;;
  esac
done
ctor_objects=$(for o in $objects; do objdump -h "$o" 2>/dev/null | grep -q -E '\.(init_array|ctors)' && echo "$o"; done || true)
[ -z "$ctor_objects" ] || bad "static constructors in $(echo "$ctor_objects" | head -1)"

[ "$fail" = 0 ] && echo "all eight DOS programs pass"
exit $fail
