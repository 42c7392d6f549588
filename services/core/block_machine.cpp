// block_machine.cpp: the card and the clock in the device block, as Linux
// and the web provide them. The mode set, the DAC's ports and the retrace
// wait are rules over the block; time, frames and processes come from the
// backend.
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "machine.h"
#include "services.h"

namespace {

device::Block* Attached = nullptr;

// A launcher that runs itself stops here, as a PC would once its memory is
// taken: at most this many programs run inside one another.
constexpr uint8_t MostNested = 16;

}  // namespace

namespace guest {

void attach(device::Block* b) {
    Attached = b;
    machine::restart_loop_schedule();
    VideoMemory = b->vram;
}

device::Block* current() { return Attached; }

uint64_t now_ticks() {
    if (Attached->clock == device::Clock::virtual_time) return Attached->virtual_ticks.load(std::memory_order_relaxed);
    return backend::now_ticks();
}

}  // namespace guest

namespace machine {

bool real_time() { return Attached->clock == device::Clock::real; }

// Virtual time moves to the deadline, each retrace's frame handed over
// on the way (unless nobody will see it); the host may turn the clock into
// real time at a hand-over (a seek's end), and the rest of the wait is
// slept in real time.
void advance_to(uint64_t deadline, device::Wait why) {
    device::Block* b = Attached;
    for (uint64_t t = b->virtual_ticks.load(); !real_time() && device::next_retrace(t) <= deadline;
         t = device::next_retrace(t)) {
        uint32_t k = uint32_t(device::next_retrace(t) / device::TicksPerRetrace);
        b->virtual_ticks.store(device::next_retrace(t));
        if (k >= b->hand_over_from.load(std::memory_order_relaxed)) backend::hand_over(k);
    }
    if (real_time()) backend::sleep_until(deadline, why);
    else if (deadline > b->virtual_ticks.load()) b->virtual_ticks.store(deadline);
}

bool begin_program(const char* path) {
    if (Attached->nesting + 1 >= MostNested) {
        char line[160];
        snprintf(line, sizeof line, "%.100s skipped: programs nested %d deep", path, MostNested);
        backend::note(line);
        return false;
    }
    ++Attached->nesting;
    return true;
}

void end_program() {
    if (Attached->nesting) --Attached->nesting;
}

void claim_screen() {
    strncpy(Attached->owner, backend::own_name(), sizeof Attached->owner - 1);
    Attached->owner[sizeof Attached->owner - 1] = 0;
}

}  // namespace machine

void set_video_mode(uint8_t mode) {
    device::Block* b = Attached;
    b->mode = mode;
    if (mode == ModeGraphics) memset(VideoMemory, 0, sizeof b->vram);
    device::default_palette(b->dac);
    b->dac_index = 0;
    b->dac_component = 0;
    machine::claim_screen();
}

void dac_write_index(uint8_t index) {
    Attached->dac_index = index;
    Attached->dac_component = 0;
}

void dac_write_data(uint8_t component) { device::dac_port_write(Attached, component); }

void wait_vertical_retrace() { machine::advance_to(device::next_retrace(guest::now_ticks()), device::Wait::retrace); }
