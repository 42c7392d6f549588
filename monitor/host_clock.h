// host_clock.h: the show's clock, the host's own: what it decides by. The
// block gets a copy for the guests, and nothing read from the block changes
// it. The user's commands on the show (pause, step, next part, quit) are
// carried out here, by the rules of show_rules.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "clock.h"
#include "commands.h"
#include "show_rules.h"
#include "timeline.h"

namespace monitor {

struct Show;

struct ShowClock {
    device::Clock kind = device::Clock::real;
    int64_t epoch_ns = 0;      // real time: monotonic time of retrace 0
    int64_t paused_at_ns = 0;  // real time: where the show's time stands while stopped
    int64_t limit_ns = INT64_MAX;  // real time, a step: the show time where it stands once it gets there
    uint32_t turn = 0;         // the block's clock turn as we last set it; each stop and start is one
    show::Speed speed;         // real time: the show's time runs at this rate
    Hold hold;

    // Real time: the show's time at monotonic time `now`, and the monotonic
    // time of show time `t`. Every decision of the scan-out goes through
    // these two, so a seek (moving the epoch) and a speed (a factor between
    // them) change nothing else.
    int64_t show_ns(int64_t now) const { return hold.paused ? paused_at_ns : std::min(running_ns(now), limit_ns); }
    int64_t wall_ns(int64_t t) const { return epoch_ns + show::real_ns(t, speed); }
    int64_t running_ns(int64_t now) const { return show::show_ns(now - epoch_ns, speed); }
};

// The user's command on the show, from any thread: quit, pause, step and
// next part; others are the display's own. pause stops the show's clock,
// or starts it again: every guest waits meanwhile, in real and virtual time
// alike, and nothing is skipped on resume. step, while paused, lets one
// retrace pass. next part ends the program on screen: the part a launcher
// started, which it goes on from as when the part ends by itself, or a part
// run directly, which ends the show with 0 as q does.
void obey(Show* show, Command command);
// Paused, to the user (also while a step runs the clock to its frame).
bool paused(Show* show);
// The speed the show plays at.
show::Speed speed(Show* show);
// Real time: the clock set running (or stopped, while paused) at show time
// `t` as of monotonic time `now`, in a new turn of the block's clock.
void set_clock(Show* show, int64_t t, int64_t now);

// For the scan-out. Real time: waits while the hold keeps frames back, and
// while paused with a step asked for, runs the clock for it, to stand at
// show time `frame_ns`, the next frame's moment; *clock is the clock to
// scan out by. False once the show has ended.
// Also returns (true, *seek at the frame asked for) when a seek is asked
// for: it is the scan-out's to carry out (replay.h).
bool await_running_clock(Show* show, int64_t frame_ns, ShowClock* clock, int64_t* seek);
// Real time: the clock is as `clock` was: not stopped or moved meanwhile.
bool clock_unchanged(Show* show, const ShowClock& clock);
// Real time: frame `number` is out; a step's clock stands again.
void frame_shown(Show* show, uint32_t number);
// Virtual time: waits until a frame may pass (one a step while paused).
// False once the show has ended.
bool await_frame_passes(Show* show);

}  // namespace monitor
