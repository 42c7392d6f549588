// machine.h: what the rules of services.cpp stand on.
//
// The machine is the card and the clock: on Linux and the web the device
// block (block_machine.cpp, which also provides set_video_mode, the DAC's
// ports and the retrace wait over it), on DOS the real VGA and timer
// (services/dos/). guest::now_ticks (backend.h) is the machine's clock.
#pragma once

#include <cstdint>

#include "clock.h"

namespace machine {

// False while the clock is virtual: it moves only by the waits.
bool real_time();
// Moves the program to tick `deadline`: in real time a sleep, in virtual
// time the clock set forward, handing over every frame it passes.
void advance_to(uint64_t deadline, device::Wait why);
// After a program ran: the screen belongs to this one again.
void claim_screen();
// A fresh start for the counted loops' schedule (services.cpp).
void restart_loop_schedule();
// run_program's bracket around a start: false, with a note, when programs
// are already nested as deep as they may go; else end_program follows.
bool begin_program(const char* path);
void end_program();

}  // namespace machine
