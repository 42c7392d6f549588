// backend.h: what a platform provides under the services' core.
//
// The core (services/core/) holds the rules: the mode set, the DAC ports,
// the generator, plot_pixel, the font, and how each wait maps onto the
// device's clock. A backend (services/linux/, ...) provides time, frames and
// processes, and attaches the core to its block at start-up.
#pragma once

#include <cstdint>

#include "device.h"

// The core's side: the block the program runs on.
namespace guest {

// Called by the backend's start-up: the program now runs on `b`, and
// VideoMemory points at its display memory.
void attach(device::Block* b);
// The block this program is attached to, or null.
device::Block* current();
// Now on the device's clock, in ticks since retrace 0.
uint64_t now_ticks();

}  // namespace guest

// What the platform provides.
namespace backend {

// Real time: now in ticks since retrace 0.
uint64_t now_ticks();
// Real time: sleeps until tick `deadline` (never earlier). `why` is for the
// timing trace.
void sleep_until(uint64_t deadline, device::Wait why);
// Virtual time: retrace k has begun; returns once its frame is taken.
void hand_over(uint32_t k);
// Starts the program at `path` with the words of `tail` as arguments and
// waits for its end: 0, or a DOS error code (see run_program).
uint16_t start_program(const char* path, const char* tail);
[[noreturn]] void exit(uint8_t status);
// This program's own name, as the screen's owner shows it.
const char* own_name();
// One line for the user about a program not started: on stderr, or the
// page's note.
void note(const char* line);

}  // namespace backend
