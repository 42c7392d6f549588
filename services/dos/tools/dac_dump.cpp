// dac_dump.cpp: DACDUMP.EXE, a measuring tool for the DOS build, not part of
// the show. Sets mode 13h through the VGA BIOS alone, reads the DAC's 256
// entries back through its ports and writes the 768 6-bit components, entry
// 0 red first, to DAC.BIN in the current directory. tests/dos/bios_palette.sh
// runs it in the emulator and prints the table.
#include <cstdint>

#include "services.h"

namespace {

uint8_t Dac[768];
const char FileName[] = "DAC.BIN";

void bios_set_mode(uint8_t mode) {
    uint32_t ax = mode;  // AH 0: set mode
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

// One DOS call with DS:DX at `dx` (the image's segment is DS); false when
// DOS sets the carry flag.
bool dos(uint16_t& ax, uint16_t bx, uint16_t cx, const void* dx) {
    uint8_t failed;
    asm volatile("int $0x21\n\tsetc %1"
                 : "+a"(ax), "=q"(failed)
                 : "b"(bx), "c"(cx), "d"(uint16_t(uintptr_t(dx)))
                 : "cc", "memory");
    return !failed;
}

}  // namespace

int main() {
    bios_set_mode(ModeGraphics);
    asm volatile("outb %0, %1" : : "a"(uint8_t(0)), "Nd"(uint16_t(0x3c7)));  // read from entry 0
    for (uint8_t& c : Dac) asm volatile("inb %1, %0" : "=a"(c) : "Nd"(uint16_t(0x3c9)));
    bios_set_mode(ModeText);
    uint16_t ax = 0x3c00;  // create, no attributes
    if (!dos(ax, 0, 0, FileName)) exit_program(1);
    uint16_t handle = ax;
    ax = 0x4000;  // write
    bool written = dos(ax, handle, sizeof Dac, Dac) && ax == sizeof Dac;
    ax = 0x3e00;  // close
    dos(ax, handle, 0, nullptr);
    exit_program(written ? 0 : 2);
}
