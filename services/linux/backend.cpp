// backend.cpp: the services on Linux: the host's device, real time on
// CLOCK_MONOTONIC and programs as processes (the timing trace:
// timing_trace.cpp).
#include "backend.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "attach.h"
#include "device_linux.h"
#include "guest.h"
#include "processes.h"
#include "timing_trace.h"

extern char** environ;

namespace {

int Lifeline = -1;  // our end of the host's socket pair; -1 without a host
int DeviceFile = -1, ParcelNumber = -1;  // for the parcels of the programs we run

// The lifeline no longer holds: say why, end whatever we started (the host
// that would have may be gone), and stop. The statuses are sysexits'
// "unavailable" and "software error", not a signal's 128 + n.
void check(device::Lifeline l) {
    if (l == device::Lifeline::holds) return;
    device::end_descendants(1000);
    const char* me = program_invocation_short_name;
    if (l == device::Lifeline::host_gone) {
        fprintf(stderr, "%s: korvalin-pc has gone, nobody shows this screen; ending\n", me);
        _exit(69);
    }
    fprintf(stderr, "%s: its lifeline to korvalin-pc (descriptor %d) was closed or replaced; ending\n", me, Lifeline);
    _exit(70);
}

// DOS's answer for a start of `path` that failed.
uint16_t dos_error(int err, const char* path) {
    switch (err) {
    case ENOENT: {  // file not found, or path not found when its folder is missing
        const char* slash = strrchr(path, '/');
        if (!slash || slash == path) return 2;
        struct stat folder;
        return stat(std::string(path, slash).c_str(), &folder) == 0 ? 2 : 3;
    }
    case ENOTDIR: return 3;  // path not found
    case EACCES:
    case EPERM:
    case EISDIR: return 5;  // access denied
    case ENOMEM:
    case E2BIG: return 8;  // not enough memory
    default: return 11;    // not a program
    }
}

}  // namespace

namespace guest {

bool attach_from_environment(const char** reason) {
    device::Attachment a;
    if (!device::attach_from_environment(&a, reason)) return false;
    Lifeline = a.lifeline;
    DeviceFile = a.memfd;
    ParcelNumber = a.parcel;
    // Closed at exit: a sanitizer's leak check there makes us dumpable again.
    atexit([] { close(DeviceFile); });
    guest::attach(a.block);
    // Killed with the host, we would leave what we started running: the
    // lifeline tells us when it has gone, and we end it all first (check).
    // Meanwhile what our programs leave comes back to us, not past us.
    prctl(PR_SET_PDEATHSIG, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    check(device::lifeline_state(Lifeline));
    if (a.block->clock == device::Clock::real) device::schedule_for_deadlines();
    backend::start_trace(a.block);
    return true;
}

device::Block* attach_private(device::Clock clock) {
    device::Block* b;
    const char* reason;
    if (!device::create_private(&b, clock, &reason)) {
        fprintf(stderr, "%s: cannot create a private device: %s\n", program_invocation_short_name, reason);
        exit(1);
    }
    Lifeline = -1;
    guest::attach(b);
    return b;
}

}  // namespace guest

namespace backend {

uint64_t now_ticks() { return device::read_clock(guest::current(), device::monotonic_ns()).ticks; }

void sleep_until(uint64_t deadline, device::Wait why) {
    const device::Block* b = guest::current();
    int64_t at = 0, now = 0, began = 0;
    uint64_t woke = 0;
    for (;;) {
        now = device::monotonic_ns();
        if (!began) began = now;
        device::ClockReading c = device::read_clock(b, now);
        if (c.stands_before(deadline)) {  // paused, or a step at its frame: wait for the host to turn the clock
            check(device::await_clock(b, Lifeline, c.turn));
            continue;
        }
        int64_t after = device::real_time_ns(device::ticks_to_ns(deadline), c.speed_log2);
        if (__builtin_add_overflow(c.epoch_ns, after, &at)) at = INT64_MAX;
        if (now >= at) {
            woke = c.ticks;
            break;
        }
        // Woken at the deadline or earlier, the clock is read again: the host
        // may have stopped it or moved it on meanwhile (a faster speed, which
        // would wake us late, is a seek: the host replays the show to it).
        check(device::nap(Lifeline, at - now));
    }
    note_wait(why, deadline, woke, began, at, now);
}

void hand_over(uint32_t k) { check(device::hand_over(guest::current(), Lifeline, k)); }

uint16_t start_program(const char* path, const char* tail) {
    std::vector<char> words(tail, tail + strlen(tail) + 1);
    std::vector<char*> argv = {const_cast<char*>(path)};
    for (char* w = strtok(words.data(), " \t"); w; w = strtok(nullptr, " \t")) argv.push_back(w);
    argv.push_back(nullptr);
    if (Lifeline >= 0) check(device::lifeline_state(Lifeline));  // no program starts once the host has gone
    // The host is told: a program is started, and is on screen while it
    // runs ("next part" ends it).
    device::Block* b = guest::current();
    ++b->programs_started;
    // What the program leaves behind comes back to us when its parent ends
    // (also a process that left its group or session), to be ended with it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The device goes in a parcel of the program's own, at the number ours had.
    posix_spawn_file_actions_t hand;
    posix_spawn_file_actions_init(&hand);
    int parcel = -1;
    const char* reason;
    if (DeviceFile >= 0) {
        if (!device::make_parcel(DeviceFile, &parcel, &reason)) return 8;  // not enough memory
        posix_spawn_file_actions_adddup2(&hand, parcel, ParcelNumber);
    }
    pid_t pid;
    int err = posix_spawn(&pid, path, &hand, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&hand);
    if (parcel >= 0) close(parcel);
    if (err) return dos_error(err, path);
    int32_t before = b->owner_pid.exchange(pid);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // As on DOS, a program that ended leaves nothing running. The caller
    // starts no process of its own beside: all below it are the program's.
    device::end_descendants(2000);
    b->owner_pid = before;
    return 0;
}

void exit(uint8_t status) { ::exit(status); }

const char* own_name() { return program_invocation_short_name; }

void note(const char* line) { fprintf(stderr, "%s: %s\n", program_invocation_short_name, line); }

}  // namespace backend
