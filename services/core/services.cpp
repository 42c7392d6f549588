// services.cpp: the operations the show's programs call, as rules over the
// device. Platform-neutral: time, frames and processes come from the backend.
#include "services.h"

#include <cstring>

#include "backend.h"
#include "fixed.h"

extern const uint8_t Font8x8[256 * 8];

uint8_t* VideoMemory = nullptr;

namespace {

device::Block* Attached = nullptr;
uint64_t Pace = 0;  // where the counted loops have brought this program (real time)
uint32_t Seed = 0;  // the run-time generator's state, 0 at program start

void claim_screen() {
    strncpy(Attached->owner, backend::own_name(), sizeof Attached->owner - 1);
    Attached->owner[sizeof Attached->owner - 1] = 0;
}

// Moves the program to tick `deadline`: sleeps there in real time, moves the
// clock there in virtual time, handing over every frame whose retrace start
// it passes or reaches.
void advance_to(uint64_t deadline, device::Wait why) {
    device::Block* b = Attached;
    if (b->clock == device::Clock::real) {
        backend::sleep_until(deadline, why);
        return;
    }
    for (uint64_t t = b->virtual_ticks.load(); device::next_retrace(t) <= deadline; t = device::next_retrace(t)) {
        b->virtual_ticks.store(device::next_retrace(t));
        backend::hand_over(uint32_t(device::next_retrace(t) / device::TicksPerRetrace));
    }
    if (deadline > b->virtual_ticks.load()) b->virtual_ticks.store(deadline);
}

// A counted loop of `cost` ticks: moves the virtual clock, or keeps a
// real-time schedule that sleeps once it runs a millisecond ahead, so 43000
// short pauses cost few wake-ups.
void pace_loop(uint64_t cost) {
    uint64_t now = guest::now_ticks();
    if (Attached->clock == device::Clock::virtual_time) {
        advance_to(now + cost, device::Wait::loop);
        return;
    }
    if (Pace + 2 * device::TicksPerMs < now) Pace = now;
    Pace += cost;
    if (Pace > now + device::TicksPerMs) advance_to(Pace, device::Wait::loop);
}

}  // namespace

namespace guest {

void attach(device::Block* b) {
    Attached = b;
    Pace = 0;
    VideoMemory = b->vram;
}

device::Block* current() { return Attached; }

uint64_t now_ticks() {
    if (Attached->clock == device::Clock::virtual_time) return Attached->virtual_ticks.load(std::memory_order_relaxed);
    return backend::now_ticks();
}

}  // namespace guest

void set_video_mode(uint8_t mode) {
    device::Block* b = Attached;
    b->mode = mode;
    if (mode == ModeGraphics) memset(VideoMemory, 0, sizeof b->vram);
    device::default_palette(b->dac);
    b->dac_index = 0;
    b->dac_component = 0;
    claim_screen();
}

void dac_write_index(uint8_t index) {
    Attached->dac_index = index;
    Attached->dac_component = 0;
}

void dac_write_data(uint8_t component) { device::dac_port_write(Attached, component); }

void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    dac_write_index(index);
    dac_write_data(red);
    dac_write_data(green);
    dac_write_data(blue);
}

void wait_vertical_retrace() { advance_to(device::next_retrace(guest::now_ticks()), device::Wait::retrace); }

void delay_ms(uint16_t ms) {
    if (ms) advance_to(guest::now_ticks() + ms * device::TicksPerMs, device::Wait::delay);
}

void counted_loop(uint32_t iterations, LoopBody body) {
    uint64_t each = body == LoopBody::empty ? device::TicksEmptyLoop : device::TicksPushPopLoop;
    pace_loop(iterations * each);
}

uint16_t run_program(const char* path, const char* tail) {
    uint16_t error = backend::start_program(path, tail);
    if (!error) claim_screen();
    return error;
}

void exit_program(uint8_t status) { backend::exit(status); }

const uint8_t* rom_font_8x8() { return Font8x8; }

uint16_t random_below(uint16_t n) {
    Seed = Seed * 134775813u + 1u;
    return uint16_t((Seed >> 16) % n);
}

void plot_pixel(int16_t x, int16_t y, uint8_t colour) { VideoMemory[screen_offset(x, y)] = colour; }
