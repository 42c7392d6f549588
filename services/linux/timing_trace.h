// timing_trace.h: with KORVALIN_TIMING=FILE in the environment, every
// real-time wait is kept (its deadline and when it woke) and appended to
// FILE when the program ends, with its CPU time, peak memory and missed
// frames: the timing benchmark reads it.
#pragma once

#include <cstdint>

#include "device.h"

namespace backend {

// Opens FILE for this program, whatever its clock: a show replayed in
// virtual time (a seek, a start past the first frame) goes on in real time,
// and only what it waits for then is kept. FILE is an absolute path (a
// guest runs in a directory of its own) to a regular file, made if
// missing; anything else is refused in one line, and the programs this one
// starts keep no trace either. The trace is written at exit, and also when
// the host ends the show (SIGTERM), if the program ever ran in real time.
void start_trace(const device::Block* b);

// A real-time wait for tick `deadline`, begun at `began_ns`, due at
// `deadline_ns`, that woke at `woke_ns` (monotonic) on the clock's tick
// `woke`. The first one starts the program's real time, when it began in
// virtual time.
void note_wait(device::Wait why, uint64_t deadline, uint64_t woke, int64_t began_ns, int64_t deadline_ns,
               int64_t woke_ns);

}  // namespace backend
