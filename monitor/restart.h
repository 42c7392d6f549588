// restart.h: a seek starts the show's processes again. The scan-out asks
// for the restart, the supervisor ends and reaps the old processes, and
// the block starts afresh in virtual time.
#pragma once

#include <cstdint>

namespace monitor {

struct Show;

// Ends every process of the show, waits until all are reaped (the show
// goes on meanwhile: the supervisor does not end it), gives the block a
// fresh start in virtual time, handing over frames from retrace
// `from_retrace` on, and starts the guest again. False when the show ended
// meanwhile (a quit, a signal) or the guest would not start.
bool restart_guest(Show* show, uint32_t from_retrace);

// The supervisor's side, once the guest is reaped: when a restart asked
// for its end, every process goes and the restart is told so. True when
// the show goes on (it starts again); false when it ends instead (no
// restart asked, a quit, a stop signal, a failed recorder, or a process
// that would not end).
bool reaped_for_restart(Show* show);

}  // namespace monitor
