// replay.cpp: the show replayed in virtual time to a frame, then on in real
// time.
#include "replay.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "restart.h"
#include "snapshot.h"

namespace monitor {
namespace {

// With KORVALIN_TIMING=FILE (the timing benchmark's), each seek's time from
// the command (or the host's start) to its frame out is appended to FILE:
// only an absolute path to a regular file, never waited for (the guests
// say once what else is refused).
void note_seek(uint32_t frame, int64_t asked_ns) {
    const char* path = getenv("KORVALIN_TIMING");
    if (!path || path[0] != '/') return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        dprintf(fd, "korvalin-pc seek %u %lld\n", frame, static_cast<long long>(device::monotonic_ns() - asked_ns));
    close(fd);
}

}  // namespace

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
    int64_t asked;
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
        asked = show->seek_asked_ns;
    }
    device::frame_done(b, k);
    show->reached = true;
    show->mailbox.post(*f);
    note_seek(frame, asked);
    return k + 1;
}

}  // namespace monitor
