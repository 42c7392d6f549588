// host.h: the show's machine room. The Show is what its three rooms share:
// the show's processes (here: start in launch.cpp; supervise, signals and
// end in host.cpp; restart.h starts them again for a seek), the show's clock
// (host_clock.h: pause, step, next part) and the scan-out that turns the
// device into frames (scan_out.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "device_linux.h"
#include "frontend.h"
#include "host_clock.h"
#include "mailbox.h"
#include "when.h"

namespace monitor {

// What to run, and where: `dir` empty keeps the host's current directory.
struct Guest {
    std::string program;
    std::vector<std::string> args;
    std::string dir;
};

struct Show {
    device::Block* block = nullptr;
    int memfd = -1;
    int host_end = -1, guest_end = -1;  // the lifeline socket pair
    pid_t guest = -1;

    std::vector<Recorder*> recorders;
    Mailbox mailbox;
    Guest started;          // what runs: a seek starts it again
    show::Clip clip;        // --start-at, --end-at: the frames shown
    std::string start_text; // --start-at as given
    uint32_t run_frames;    // frames of the run, 0 when not known (another program)
    std::atomic<bool> clip_done{false};  // --end-at's frame is out: the show ends as if by itself
    std::atomic<bool> reached{false};    // the clip's first frame is out

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    ShowClock clock;
    int64_t seek_to = -1;     // the frame a seek asks for, until the scan-out takes it
    int64_t seek_asked_ns = device::monotonic_ns();  // when it was first asked for (the host's start)
    uint32_t on_screen = 0;   // the frame last scanned out
    bool restarting = false;  // a seek has ended the show's processes, to start them again
    bool all_reaped = false;  // ... and every one of them is reaped
    std::atomic<bool> ended{false};   // the guest and all its processes are gone (set under the mutex)
    int guest_status = 0;             // as a shell reports it: code, or 128 + signal
    size_t left_behind = 0;           // processes that would not end (stuck in the kernel)
    std::atomic<int> stop_signal{0};  // SIGINT, SIGTERM, SIGHUP or SIGQUIT that ended it
    std::atomic<bool> user_quit{false};
    std::atomic<bool> ended_by_user{false};  // 'n' ended the guest itself: a part run directly
    std::atomic<bool> recorder_failed{false};  // or the scan-out ran out of memory
    std::string recorder_error;                // why; empty: out of memory
};

// The signal a command's row names, as this system numbers it.
int signal_number(Signal s);
// Blocks the signals the supervisor takes; call before any thread starts.
void block_signals();
// Creates the device and the lifeline. False with *error on failure.
bool create_device(Show* show, device::Clock clock, std::string* error);
// Starts the program in a process group of its own, its standard input
// /dev/null, with no descriptor of ours but the device's.
bool start_guest(Show* show, const Guest& guest, std::string* error);
// Reaps the guest and takes the signals: a stop signal ends the show, the
// commands' signals are carried out. Once the guest has ended, ends every
// process it left (also those that left its process group), and marks the
// show ended when all are reaped, or after a bounded wait. Signals go on
// being taken, and a late stop signal ignored, until stop_supervising.
void supervise(Show* show);
void stop_supervising();
// Wakes the supervisor: it looks again at what has ended.
void wake_supervisor();
// Ends every process of the show: SIGTERM, then SIGKILL after a second.
void end_guest(Show* show);
// SIGKILL to `pid` when it is a process of the show, never the host.
// False when it was not one (or is gone).
bool end_process(pid_t pid);

}  // namespace monitor
