// services.cpp: the operations the show's programs call, over the device.
#include "services.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "device.h"
#include "fixed.h"

// Carries out PC operations on the current device block: mode and palette calls write its fields,
// while waits become tick counts given to the device clock. Setting a mode and returning from a
// child program both put this program's name in the block as owner. Pixels go through VideoMemory,
// which starts null and must point at display memory before the first plot.
extern char** environ;
extern const uint8_t Font8x8[256 * 8];

uint8_t* VideoMemory = nullptr;

namespace {

uint32_t Seed = 0;  // the run-time generator's state, 0 at program start

void claim_screen() {
    device::Block* b = device::current();
    strncpy(b->owner, program_invocation_short_name, sizeof b->owner - 1);
}

// DOS's answer for a start that failed.
uint16_t dos_error(int err) {
    switch (err) {
    case ENOENT: return 2;   // file not found
    case ENOTDIR: return 3;  // path not found
    case EACCES:
    case EPERM:
    case EISDIR: return 5;  // access denied
    case ENOMEM:
    case E2BIG: return 8;  // not enough memory
    default: return 11;    // not a program
    }
}

}  // namespace

void set_video_mode(uint8_t mode) {
    device::Block* b = device::current();
    b->mode = mode;
    // Only graphics mode clears display memory; the palette and DAC position are reset for every
    // mode.
    if (mode == ModeGraphics) memset(b->vram, 0, sizeof b->vram);
    device::default_palette(b->dac);
    b->dac_index = 0;
    b->dac_component = 0;
    claim_screen();
}

void dac_write_index(uint8_t index) {
    device::Block* b = device::current();
    b->dac_index = index;
    b->dac_component = 0;
}

void dac_write_data(uint8_t component) { device::dac_port_write(device::current(), component); }

void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    dac_write_index(index);
    dac_write_data(red);
    dac_write_data(green);
    dac_write_data(blue);
}

void wait_vertical_retrace() { device::advance_to(device::next_retrace(device::now_ticks()), device::Wait::retrace); }

void delay_ms(uint16_t ms) {
    if (ms) device::advance_to(device::now_ticks() + ms * device::TicksPerMs, device::Wait::delay);
}

void counted_loop(uint32_t iterations, LoopBody body) {
    // 64 bits wide, so the product below does not wrap at 32 bits for a large count.
    uint64_t each = body == LoopBody::empty ? device::TicksEmptyLoop : device::TicksPushPopLoop;
    device::pace_loop(iterations * each);
}

uint16_t run_program(const char* path, const char* tail) {
    // strtok cuts this copy in place and argv points into it, so it must outlive the spawn.
    std::vector<char> words(tail, tail + strlen(tail) + 1);
    std::vector<char*> argv = {const_cast<char*>(path)};
    for (char* w = strtok(words.data(), " \t"); w; w = strtok(nullptr, " \t")) argv.push_back(w);
    argv.push_back(nullptr);
    pid_t pid;
    int err = posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
    if (err) return dos_error(err);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // The child may have claimed the screen under its own name.
    claim_screen();
    return 0;
}

void exit_program(uint8_t status) { exit(status); }

const uint8_t* rom_font_8x8() { return Font8x8; }

// The high word of the new seed, mod n, which must not be 0. The second call takes seed 1 to
// 134775814, high word 2056, so n = 100 gives 56.
uint16_t random_below(uint16_t n) {
    Seed = Seed * 134775813u + 1u;
    return uint16_t((Seed >> 16) % n);
}

// (100, -1) gives -320 + 100 = -220, which wraps to offset 65316.
void plot_pixel(int16_t x, int16_t y, uint8_t colour) { VideoMemory[screen_offset(x, y)] = colour; }
