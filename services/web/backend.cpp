// backend.cpp: the services in a web page. The virtual PC lives in this
// module's memory and the page is its monitor. The clock is always virtual,
// paced by the page on the wall clock: a frame's content depends only on its
// retrace number, so real-time play shows exactly the frames of --frames.
#include "backend.h"

#include <cstdlib>

#include "page.h"

namespace {

// Copied in from the program that ran this one, or a new PC for the first.
device::Block Block;
uint32_t Retrace = 0;
char Name[64];

// Before main: the page has copied the caller's block in (or left it blank).
__attribute__((constructor)) void start_guest() {
    if (Block.magic != device::Magic) device::init_block(&Block, device::Clock::virtual_time, 0);
    page_name(Name, sizeof Name);
    guest::attach(&Block);
}

// Milliseconds of the show's clock at the start of retrace k.
double retrace_ms(uint32_t k) { return double(device::retrace_start(k)) * 1000.0 / double(device::TicksPerSecond); }

}  // namespace

namespace web {

device::Block* block() { return &Block; }
uint32_t last_retrace() { return Retrace; }

}  // namespace web

namespace backend {

// The page's block is in virtual time: the core never asks for real time.
uint64_t now_ticks() { return Block.virtual_ticks.load(std::memory_order_relaxed); }
void sleep_until(uint64_t, device::Wait) {}

void hand_over(uint32_t k) {
    Retrace = k;
    page_retrace(k, retrace_ms(k));
}

uint16_t start_program(const char* path, const char* tail) {
    ++Block.programs_started;  // the page is told, as the native host is
    return page_run(path, tail);
}

void exit(uint8_t status) { ::exit(status); }

const char* own_name() { return Name; }

void note(const char* line) { page_note(line); }

}  // namespace backend
