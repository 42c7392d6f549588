// restart.cpp: a seek starts the show's processes again, from a fresh
// block in virtual time.
#include "restart.h"

#include <cstdio>
#include <cstring>

#include "host.h"
#include "processes.h"

namespace monitor {

bool reaped_for_restart(Show* show) {
    std::unique_lock lock(show->mutex);
    if (!show->restarting || show->user_quit || show->stop_signal || show->recorder_failed) return false;
    lock.unlock();
    size_t left = device::end_descendants(2000);
    lock.lock();
    show->left_behind = left;
    show->guest = -1;
    show->all_reaped = true;
    show->changed.notify_all();
    return left == 0;
}

bool restart_guest(Show* show, uint32_t from_retrace) {
    std::unique_lock lock(show->mutex);
    show->restarting = true;
    lock.unlock();
    device::kill_descendants();  // at once: the show starts again, nothing of it is to end gracefully
    lock.lock();
    show->changed.wait(lock, [&] { return show->all_reaped || show->ended; });
    show->all_reaped = false;
    if (show->ended) return false;
    device::Block* b = show->block;
    memset(static_cast<void*>(b), 0, sizeof *b);  // every process of the show has gone: nobody maps it
    device::init_block(b, device::Clock::virtual_time, 0);
    b->hand_over_from = from_retrace;
    show->clock.turn = 0;
    std::string error;
    bool quitting = show->user_quit || show->stop_signal;
    bool started = !quitting && start_guest(show, show->started, &error);
    show->restarting = false;
    if (started) return true;
    if (!quitting) fprintf(stderr, "korvalin-pc: %s\n", error.c_str());
    lock.unlock();
    wake_supervisor();  // no guest: the show ends
    return false;
}

}  // namespace monitor
