// pc.cpp: the services on a VGA PC under DOS: the DOS backend (backend.h)
// and the real machine under the core's rules (machine.h).
//
// The program runs in unreal mode (start.S), so display memory and the
// BIOS data area are plain pointers at their linear address minus the
// image's. The video modes come from the VGA BIOS; the character shapes are
// the show's own, not the BIOS's. The default palette, loaded after every
// switch to mode 13h, is the BIOS's as measured (tests/dos/bios_palette.sh),
// so on such a BIOS the load changes nothing. The clock is the 8254 timer as DOS left
// it (channel 0, mode 3, 65536 counts to the 18.2 Hz tick), read without
// reprogramming it. Waits poll, as a DOS program must; at each wait Esc or
// Ctrl-C ends the show in text mode.
#include <cstddef>
#include <cstdint>

#include "backend.h"
#include "machine.h"
#include "services.h"

extern const uint8_t Font8x8[256 * 8];

extern "C" {
extern uint32_t ImageBase;   // linear address of the image's segment
extern uint16_t PspSegment;  // the program's PSP
uint16_t dos_exec(const char* path, void* block);
}

namespace {

// A part ended by Esc or Ctrl-C ends with this; the launcher then stops too.
constexpr uint8_t StoppedStatus = 0xc3;

// The 8254's input clock, 105/88 MHz, against the pixel clock: 11077 : 525.
constexpr uint32_t PixelTicksPerPit = 11077, PitPerPixelDenominator = 525;
constexpr uint32_t PitPeriod = 65536;           // input clocks per 18.2 Hz tick
constexpr uint32_t BiosTicksPerDay = 0x1800b0;  // the tick count starts again at midnight

struct {
    bool started;
    uint64_t epoch;      // input clocks at the first reading
    uint64_t last;       // the latest reading, so time never runs back
    uint32_t last_bios;  // the BIOS tick count then
    uint64_t days;       // ticks of the midnights passed
} Clock = {};

inline void out8(uint16_t port, uint8_t v) { asm volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
inline uint8_t in8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

// A linear address below 1 MB as a pointer of the image.
template <typename T>
T* linear(uint32_t address) {
    return reinterpret_cast<T*>(address - ImageBase);
}

void bios_set_mode(uint8_t mode) {
    uint32_t ax = mode;  // AH 0: set mode
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

[[noreturn]] void dos_exit(uint8_t status) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x4c00 | status)));
    __builtin_unreachable();
}

// Esc or Ctrl-C in the keyboard buffer ends the show: text mode, and a
// status the launcher knows. Other keys are taken out and ignored.
void check_keys() {
    for (;;) {
        uint16_t key;
        uint8_t none;
        asm volatile("movb $1, %%ah\n\tint $0x16\n\tsetz %1" : "=a"(key), "=q"(none) : : "cc");
        if (none) return;
        asm volatile("movb $0, %%ah\n\tint $0x16" : "=a"(key) : : "cc");
        uint8_t ascii = uint8_t(key);
        if (ascii == 0x1b || ascii == 0x03) {
            bios_set_mode(ModeText);
            dos_exit(StoppedStatus);
        }
    }
}

// 64 by 32 bits, in two 32-bit divisions (there is no 64-bit one).
uint64_t divide(uint64_t n, uint32_t d) {
    uint32_t hi = uint32_t(n >> 32), lo = uint32_t(n), q_lo, r = hi % d;
    asm("divl %4" : "=a"(q_lo), "=d"(r) : "a"(lo), "d"(r), "rm"(d));
    return uint64_t(hi / d) << 32 | q_lo;
}

// Input clocks of the 8254 since the BIOS started counting. The read-back
// command latches channel 0's output and count at one instant; in mode 3 the
// count runs down twice a period by twos, the output high in the first half.
// Right at a reload the output and count can disagree by half a period, so a
// reading there is taken again.
uint64_t pit_clocks() {
    constexpr uint32_t Edge = 8;  // counts either side of a reload
    for (;;) {
        asm volatile("cli" : : : "memory");
        out8(0x43, 0xc2);  // read back: count and status of channel 0
        uint8_t status = in8(0x40);
        uint32_t count = in8(0x40);
        count |= uint32_t(in8(0x40)) << 8;
        uint32_t bios = *linear<volatile uint32_t>(0x46c);
        out8(0x20, 0x0a);  // the PIC's request register: is the tick still pending?
        uint8_t pending = in8(0x20) & 1;
        asm volatile("sti" : : : "memory");
        if (count == 0) count = PitPeriod;
        if (count <= Edge || count >= PitPeriod - Edge) continue;
        uint32_t into_half = (PitPeriod - count) / 2;
        uint32_t position = (status & 0x80) ? into_half : PitPeriod / 2 + into_half;
        if (pending && position < PitPeriod / 2) ++bios;
        if (Clock.started && bios < Clock.last_bios) Clock.days += BiosTicksPerDay;
        Clock.last_bios = bios;
        uint64_t now = (Clock.days + bios) * PitPeriod + position;
        if (!Clock.started) Clock.started = true, Clock.epoch = now, Clock.last = now;
        if (now < Clock.last) now = Clock.last;
        Clock.last = now;
        return now;
    }
}

void load_palette() {
    uint8_t palette[256][3];
    device::default_palette(palette);
    out8(0x3c8, 0);
    for (auto& entry : palette)
        for (uint8_t c : entry) out8(0x3c9, c);
}

}  // namespace

// Pixel-clock ticks since the program first read the clock.
uint64_t backend::now_ticks() {
    return divide((pit_clocks() - Clock.epoch) * PixelTicksPerPit, PitPerPixelDenominator);
}

void backend::sleep_until(uint64_t deadline, device::Wait) {
    check_keys();
    while (now_ticks() < deadline) check_keys();
}

uint64_t guest::now_ticks() { return backend::now_ticks(); }

bool machine::real_time() { return true; }
void machine::advance_to(uint64_t deadline, device::Wait why) { backend::sleep_until(deadline, why); }
void machine::claim_screen() {}  // the VGA shows whoever draws
// DOS itself bounds the nesting: EXEC answers 8 once memory runs out.
bool machine::begin_program(const char*) { return true; }
void machine::end_program() {}

void set_video_mode(uint8_t mode) {
    bios_set_mode(mode);
    if (mode == ModeGraphics) load_palette();
}

void dac_write_index(uint8_t index) { out8(0x3c8, index); }
void dac_write_data(uint8_t component) { out8(0x3c9, component); }

void wait_vertical_retrace() {
    check_keys();
    while (in8(0x3da) & 8) {}  // inside a retrace: wait for its end first
    while (!(in8(0x3da) & 8)) {}
}

uint16_t backend::start_program(const char* path, const char* tail) {
    static char file[80];
    static uint8_t command[128];  // length, characters, CR
    static struct __attribute__((packed)) {
        uint16_t environment;  // 0: the parent's
        uint16_t tail_offset, tail_segment;
        uint16_t fcb1_offset, fcb1_segment;
        uint16_t fcb2_offset, fcb2_segment;
    } block;
    size_t n = 0;
    for (; path[n] && n < sizeof file - 1; ++n) file[n] = path[n];
    file[n] = 0;
    uint8_t length = 0;
    for (; tail[length] && length < 126; ++length) command[1 + length] = uint8_t(tail[length]);
    command[0] = length;
    command[1 + length] = '\r';
    uint16_t segment = uint16_t(ImageBase >> 4);
    block = {0, uint16_t(uintptr_t(command)), segment, 0x5c, PspSegment, 0x6c, PspSegment};
    // DOS runs one program at a time and the services offer no way to stay
    // resident: when EXEC returns, nothing the program started runs on.
    uint16_t error = dos_exec(file, &block);
    if (error) return error;
    uint16_t code;
    asm volatile("movb $0x4d, %%ah\n\tint $0x21" : "=a"(code) : : "cc");
    if (uint8_t(code) == StoppedStatus) dos_exit(0);  // the user ended the show
    return 0;
}

void backend::exit(uint8_t status) { dos_exit(status); }
