// scan_out.cpp: frames from the device, by the show's clock.
#include "scan_out.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "host.h"
#include "replay.h"

namespace monitor {
namespace {

// The screen at the start of retrace k, as the frame numbered `number`.
void take_frame(const device::Block* b, uint64_t retrace, uint64_t number, Frame* f) {
    device::snapshot(b, retrace, f);
    f->number = number;
    f->retrace = retrace;
}

// --end-at's frame is out: the show ends there, as if by itself.
bool clip_ends(Show* show, const Frame& f) {
    if (f.number < show->clip.last) return false;
    show->clip_done = true;
    end_guest(show);
    return true;
}

// A recorder short of memory fails as on a full disk. Said by an empty
// error: there may be no memory for the words here.
bool record(Recorder* r, const Frame& f, std::string* error) {
    try {
        return r->record(f, error);
    } catch (const std::bad_alloc&) {
        error->clear();
        return false;
    }
}

// A recorder's failure, or memory that ran out elsewhere on this thread,
// ends the show, with no allocation (the error said, if any, is kept).
void cut_short(Show* show) {
    show->recorder_failed = true;
    end_guest(show);
}

// Every recorder in order, then the display's mailbox. A recorder that
// fails (a full disk, no memory) ends the show.
void deliver(Show* show, const Frame& f) {
    show->reached = true;
    if (!show->recorder_failed)
        for (Recorder* r : show->recorders) {
            std::string error;
            if (!record(r, f, &error)) {
                show->recorder_error.swap(error);  // no allocation
                cut_short(show);
                break;
            }
        }
    show->mailbox.post(f);
}

}  // namespace

void scan_out_real_time(Show* show, Frame* frame) try {
    // Like a monitor: the frame of retrace k is what memory holds as the
    // scan of the frame before it ends, half a millisecond before k starts.
    // By the host's own clock: nothing a guest writes moves it.
    const device::Block* b = show->block;
    const int64_t period = device::ticks_to_ns(device::TicksPerRetrace);
    device::schedule_for_deadlines();  // this thread only: the displays keep their ordinary policy
    // A start past the first frame: the guests run in virtual time to it.
    uint64_t k = show->clip.first > 0 ? replay_to(show, show->clip.first, false, frame) : 1;
    if (k == 0 || clip_ends(show, *frame)) return;
    for (;;) {
        ShowClock clock;
        int64_t seek;
        int64_t frame_ns = device::ticks_to_ns(device::retrace_start(k)) - 500'000;
        if (!await_running_clock(show, frame_ns, &clock, &seek)) return;
        if (seek >= 0) {
            if (!(k = replay_to(show, uint32_t(seek), true, frame)) || clip_ends(show, *frame)) return;
            continue;
        }
        int64_t at = clock.wall_ns(frame_ns);
        int64_t now = device::monotonic_ns();
        if (now > at + period && !clock.hold.stepping) {  // fell behind: skip ahead (a step's clock waits for its frame)
            k = device::ns_to_ticks(clock.show_ns(now)) / device::TicksPerRetrace + 1;
            continue;
        }
        // An absolute sleep to the snapshot, never more than a frame: a pause,
        // a step or the end of the show is noticed within one.
        int64_t until = std::min(at, now + period);
        timespec ts = {time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
        // Paused or moved on meanwhile: this frame's time has not come.
        if (until < at || !clock_unchanged(show, clock)) continue;
        take_frame(b, k, k - 1, frame);
        ++k;
        frame_shown(show, frame->number);
        deliver(show, *frame);
        if (clip_ends(show, *frame)) return;
    }
} catch (const std::bad_alloc&) {
    cut_short(show);
}

void scan_out_virtual_time(Show* show, Frame* frame) try {
    device::Block* b = show->block;
    for (;;) {
        // A guest waits for frame k: while paused the host holds it back,
        // one frame a step. Guests hand over none before the clip's first.
        if (uint32_t k = device::frame_request(b)) {
            if (!await_frame_passes(show)) return;
            take_frame(b, k, k - 1, frame);
            device::frame_done(b, k);  // the guest goes on while we keep the frame
            deliver(show, *frame);
            if (clip_ends(show, *frame)) return;
            continue;
        }
        if (show->ended) return;
        device::await_frame_request(show->host_end, 20);
    }
} catch (const std::bad_alloc&) {
    cut_short(show);
}

}  // namespace monitor
