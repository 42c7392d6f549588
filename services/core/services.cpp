// services.cpp: the operations the show's programs call, as rules over the
// machine (machine.h). Platform-neutral: every platform builds this file.
#include "services.h"

#include "backend.h"
#include "fixed.h"
#include "machine.h"

extern const uint8_t Font8x8[256 * 8];

uint8_t* VideoMemory = nullptr;

namespace {

// DOS keeps a command tail in 128 bytes: its length, the characters, a CR.
constexpr uint16_t MostTail = 126;

uint64_t Pace = 0;  // where the counted loops have brought this program (real time)
uint32_t Seed = 0;  // the run-time generator's state, 0 at program start

// A counted loop of `cost` ticks: moves the virtual clock, or keeps a
// real-time schedule that sleeps once it runs a millisecond ahead, so 43000
// short pauses cost few wake-ups.
void pace_loop(uint64_t cost) {
    uint64_t now = guest::now_ticks();
    if (!machine::real_time()) {
        machine::advance_to(now + cost, device::Wait::loop);
        return;
    }
    if (Pace + 2 * device::TicksPerMs < now) Pace = now;
    Pace += cost;
    if (Pace > now + device::TicksPerMs) machine::advance_to(Pace, device::Wait::loop);
}

bool tail_fits(const char* tail) {
    for (uint16_t n = 0; n <= MostTail; ++n)
        if (!tail[n]) return true;
    return false;
}

}  // namespace

void machine::restart_loop_schedule() { Pace = 0; }

void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    dac_write_index(index);
    dac_write_data(red);
    dac_write_data(green);
    dac_write_data(blue);
}

void delay_ms(uint16_t ms) {
    if (ms) machine::advance_to(guest::now_ticks() + ms * device::TicksPerMs, device::Wait::delay);
}

void counted_loop(uint32_t iterations, LoopBody body) {
    uint64_t each = body == LoopBody::empty ? device::TicksEmptyLoop : device::TicksPushPopLoop;
    pace_loop(iterations * each);
}

uint16_t run_program(const char* path, const char* tail) {
    if (!tail_fits(tail) || !machine::begin_program(path)) return 8;  // not enough memory
    uint16_t error = backend::start_program(path, tail);
    machine::end_program();
    if (!error) machine::claim_screen();
    return error;
}

void exit_program(uint8_t status) { backend::exit(status); }

const uint8_t* rom_font_8x8() { return Font8x8; }

uint16_t random_below(uint16_t n) {
    Seed = Seed * 134775813u + 1u;
    return uint16_t((Seed >> 16) % n);
}

void plot_pixel(int16_t x, int16_t y, uint8_t colour) { VideoMemory[screen_offset(x, y)] = colour; }
