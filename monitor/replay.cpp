// replay.cpp: the show replayed in virtual time to a frame, then on in real
// time.
#include "replay.h"

#include "host.h"
#include "snapshot.h"

namespace monitor {

uint64_t replay_to(Show* show, uint32_t frame, bool restart, Frame* f) {
    device::Block* b = show->block;
    const uint32_t k = frame + 1;  // frame n is the picture of retrace n + 1
    if (restart && !restart_guest(show, k)) return 0;
    // The first frame a guest hands over is this one: the block asks for no
    // other. The guest waits there while the clock turns into real time.
    while (device::frame_request(b) != k) {
        if (show->ended) return 0;
        device::await_frame_request(show->host_end, 20);
    }
    device::snapshot(b, k, f);
    f->number = frame;
    f->retrace = k;
    {
        std::lock_guard lock(show->mutex);
        Hold& hold = show->clock.hold;
        hold.end_step();  // a step cut short by the seek: paused on the new frame
        hold.steps = 0;
        set_clock(show, device::ticks_to_ns(device::retrace_start(k)), device::monotonic_ns());
        b->clock = device::Clock::real;
        show->on_screen = frame;
    }
    device::frame_done(b, k);
    show->reached = true;
    show->mailbox.post(*f);
    return k + 1;
}

}  // namespace monitor
