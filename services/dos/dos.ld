/* dos.ld: a program of the show as a DOS MZ executable.
 *
 * The file is a 32-byte MZ header and then the image: code, constants and
 * data, linked at offset 0 of the image's segment. Past the image lie the
 * stack and then the BSS, which DOS leaves uncleared (start.S clears it).
 * Variables named in code are reached through 16-bit offsets, so the stack
 * and every variable must start below 64 KB; bss_order.ld lists the BSS
 * smallest first, so a large buffer goes last and may reach past 64 KB.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

StackSize = 4096;

SECTIONS
{
  /* The MZ header: no relocations; CS and SS are the image's own segment. */
  .header 0x100000 : AT(0) {
    SHORT(0x5a4d)                              /* "MZ" */
    SHORT(__file_size % 512)                   /* bytes in the last page */
    SHORT((__file_size + 511) / 512)           /* pages of 512 bytes */
    SHORT(0)                                   /* relocations */
    SHORT(2)                                   /* header paragraphs */
    SHORT(__extra_paragraphs)                  /* memory past the image: least */
    SHORT(__extra_paragraphs)                  /* and most */
    SHORT(0)                                   /* SS */
    SHORT(__stack_top)                         /* SP */
    SHORT(0)                                   /* checksum */
    SHORT(_start)                              /* IP */
    SHORT(0)                                   /* CS */
    SHORT(0x1c)                                /* relocation table offset */
    SHORT(0)                                   /* overlay */
    LONG(0)
  }

  .text 0 : AT(32) {
    *(.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __image_end = .;

  . = ALIGN(16);
  . = . + StackSize;
  __stack_top = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    INCLUDE bss_order.ld
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __memory_end = .;

  __file_size = __image_end + 32;
  __extra_paragraphs = (__memory_end - __image_end + 15) / 16;

  /* Kept to be checked empty: nothing runs before main. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors: a DOS program runs nothing before main")
ASSERT(__stack_top <= 0x10000, "the stack must lie below 64 KB")
ASSERT(__memory_end <= 0x90000, "the program needs more than 576 KB")
