// replay.h: a seek, and a start past the first frame, in real time: the
// show replays in virtual time to the frame asked for, handing over no
// frame on the way, and goes on in real time from there.
#pragma once

#include <cstdint>

#include "frame.h"

namespace monitor {

struct Show;

// Shows frame `frame` of the run exactly as the whole show had it, then
// sets the show's clock running from there (or standing, while paused).
// `restart`: the show's processes run already and start again. Returns the
// next retrace to scan out, or 0 when the show ended first.
uint64_t replay_to(Show* show, uint32_t frame, bool restart, Frame* f);

}  // namespace monitor
