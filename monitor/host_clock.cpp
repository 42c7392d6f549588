// host_clock.cpp: the show's clock, and the user's commands on the show.
#include "host_clock.h"

#include <cstdio>
#include <sys/types.h>

#include "host.h"

namespace monitor {
namespace {

// Real time: stops the clock where the show stands, or starts it again from
// there. The host's own clock decides; the block gets a copy for the guests.
void stop_clock(Show* show, int64_t now) {
    ShowClock& c = show->clock;
    c.paused_at_ns = std::min(c.running_ns(now), c.limit_ns);
    c.limit_ns = INT64_MAX;
    if (c.kind != device::Clock::real) return;
    device::stop_clock(show->block, ++c.turn, device::ns_to_ticks(c.paused_at_ns));
    device::clock_turned(show->block);
}

// A step's clock stands at `limit_ns`, never before where it stands now.
void start_clock(Show* show, int64_t now, int64_t limit_ns = INT64_MAX) {
    ShowClock& c = show->clock;
    c.epoch_ns = now - show::real_ns(c.paused_at_ns, c.speed);
    c.limit_ns = std::max(limit_ns, c.paused_at_ns);
    if (c.kind != device::Clock::real) return;
    uint64_t limit = c.limit_ns == INT64_MAX ? device::NoLimit : device::ns_to_ticks(c.limit_ns);
    device::start_clock(show->block, ++c.turn, c.epoch_ns, c.speed.log2, limit);
    device::clock_turned(show->block);
}

// [ and ]: the clock stops where the show stands and starts again at the
// new rate (a paused show keeps standing), so no frame is lost or doubled.
// Faster while running, the show replays to the frame on screen: a guest
// asleep to its deadline by the slower clock would wake late.
void change_speed(Show* show, Command command) {
    {
        std::lock_guard lock(show->mutex);
        ShowClock& c = show->clock;
        show::Speed s = command == Command::slower ? show::slower(c.speed) : show::faster(c.speed);
        if (s.log2 == c.speed.log2 || c.kind != device::Clock::real) return;
        int64_t now = device::monotonic_ns();
        bool running = !c.hold.paused;
        if (running) stop_clock(show, now);
        c.speed = s;
        if (running) start_clock(show, now);
        if (running && command == Command::faster && show->seek_to < 0) {
            show->seek_to = show->on_screen;
            show->seek_asked_ns = now;
        }
        show->changed.notify_all();
    }
    show->mailbox.ring();  // a display asleep shows the new speed
}

// A seek while watching in real time, coalesced with one still to come.
// Refused while recording: a recording holds the show as it plays.
void seek(Show* show, Command command) {
    std::lock_guard lock(show->mutex);
    if (show->clock.kind != device::Clock::real || !show->recorders.empty()) {
        fprintf(stderr, "korvalin-pc: no seeking while recording or in virtual time\n");
        return;
    }
    uint32_t from = show->seek_to >= 0 ? uint32_t(show->seek_to) : show->on_screen;
    if (show->seek_to < 0) show->seek_asked_ns = device::monotonic_ns();
    show->seek_to = seek_target(command, from, show->run_frames);
    show->changed.notify_all();
}

// Waits while the hold keeps frames back. False once the show has ended;
// true with the lock still held otherwise.
bool wait_while_held(Show* show, std::unique_lock<std::mutex>& lock) {
    show->changed.wait(lock, [&] { return show->ended || show->clock.hold.passes(); });
    return !show->ended;
}

void pause_show(Show* show) {
    std::lock_guard lock(show->mutex);
    int64_t now = device::monotonic_ns();
    Hold::Turn t = show->clock.hold.toggle();
    if (t == Hold::Turn::stop) stop_clock(show, now);
    if (t == Hold::Turn::start) start_clock(show, now);
    if (t == Hold::Turn::keep) {  // during a step: the clock runs on, past the step's frame
        stop_clock(show, now);
        start_clock(show, now);
    }
    show->changed.notify_all();
}

void step_show(Show* show) {
    std::lock_guard lock(show->mutex);
    show->clock.hold.step();
    show->changed.notify_all();
}

// The program on screen, as the guests told the device: a guest wrote it,
// so a pid is ended only once it is known to be one of the show's.
void next_part(Show* show) {
    const device::Block* b = show->block;
    pid_t pid = b->owner_pid.load();
    switch (next_part_of(pid > 0, b->programs_started.load() > 0, b->mode == ModeGraphics)) {
    case NextPart::program: end_process(pid); break;
    case NextPart::show:
        show->ended_by_user = true;
        if (!end_process(show->guest)) show->ended_by_user = false;
        break;
    case NextPart::nothing: break;
    }
}

}  // namespace

void obey(Show* show, Command command) {
    switch (command) {
    case Command::quit:
        if (show->user_quit.exchange(true)) break;
        end_guest(show);
        break;
    case Command::pause: pause_show(show); break;
    case Command::step: step_show(show); break;
    case Command::next_part: next_part(show); break;
    case Command::slower:
    case Command::faster: change_speed(show, command); break;
    case Command::back:
    case Command::forward:
    case Command::back_step:
    case Command::to_start: seek(show, command); break;
    default: break;
    }
}

bool paused(Show* show) {
    std::lock_guard lock(show->mutex);
    return show->clock.hold.held();
}

void set_clock(Show* show, int64_t t, int64_t now) {
    ShowClock& c = show->clock;
    c.paused_at_ns = t;
    c.limit_ns = INT64_MAX;
    c.turn |= 1;  // as if stopped at t: the next turn is a start
    if (c.hold.paused) {
        device::stop_clock(show->block, c.turn += 2, device::ns_to_ticks(t));
        device::clock_turned(show->block);
    } else start_clock(show, now);
}

show::Speed speed(Show* show) {
    std::lock_guard lock(show->mutex);
    return show->clock.speed;
}

bool await_running_clock(Show* show, int64_t frame_ns, ShowClock* clock, int64_t* seek) {
    std::unique_lock lock(show->mutex);
    show->changed.wait(lock, [&] { return show->ended || show->clock.hold.passes() || show->seek_to >= 0; });
    if (show->ended) return false;
    *seek = show->seek_to;
    show->seek_to = -1;
    if (*seek >= 0) {
        show->on_screen = uint32_t(*seek);  // a seek during the replay goes on from its frame
        return true;
    }
    if (show->clock.hold.begin_step()) start_clock(show, device::monotonic_ns(), frame_ns);  // to the next frame
    *clock = show->clock;
    return true;
}

bool clock_unchanged(Show* show, const ShowClock& clock) {
    std::lock_guard lock(show->mutex);
    return !show->clock.hold.paused && show->clock.turn == clock.turn && show->clock.epoch_ns == clock.epoch_ns;
}

void frame_shown(Show* show, uint32_t number) {
    std::lock_guard lock(show->mutex);
    show->on_screen = number;
    if (show->clock.hold.end_step()) stop_clock(show, device::monotonic_ns());
}

bool await_frame_passes(Show* show) {
    std::unique_lock lock(show->mutex);
    if (!wait_while_held(show, lock)) return false;
    show->clock.hold.take_step();
    return true;
}

}  // namespace monitor
