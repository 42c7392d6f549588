// host.h: the show's machine room: the guest's processes, the device, and
// the scan-out that turns the device into frames.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "device_linux.h"
#include "frame.h"
#include "frontend.h"

namespace monitor {

// The newest frame, handed from the scan-out thread to the display.
class Mailbox {
public:
    void post(const Frame& f);
    // Waits up to `ms` for a frame newer than `seen`; copies it to *out.
    bool take_newer(uint64_t* seen, Frame* out, int ms);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    Frame frame_;
    uint64_t posted_ = 0;
};

// The show's clock, the host's own: what it decides by. The block gets a
// copy for the guests, and nothing read from the block changes this.
struct ShowClock {
    device::Clock kind = device::Clock::real;
    int64_t epoch_ns = 0;  // real time: monotonic time of retrace 0
    bool paused = false;
    int64_t paused_at_ns = 0;  // where the show's time stands while paused
    uint32_t turn = 0;         // the block's clock turn as we last set it
    int steps = 0;             // retraces asked for while paused
    bool stepping = false;     // real time: the clock runs for one step
};

struct Show {
    device::Block* block = nullptr;
    int memfd = -1;
    int host_end = -1, guest_end = -1;  // the lifeline socket pair
    pid_t guest = -1;

    std::vector<Recorder*> recorders;
    Mailbox mailbox;

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    ShowClock clock;
    bool ended = false;               // the guest and all its processes are gone
    int guest_status = 0;             // as a shell reports it: code, or 128 + signal
    size_t left_behind = 0;           // processes that would not end (stuck in the kernel)
    std::atomic<int> stop_signal{0};  // SIGINT / SIGTERM that ended it
    std::atomic<bool> user_quit{false};
    std::atomic<bool> ended_by_user{false};  // 'n' ended the guest itself: a part run directly
    std::atomic<bool> recorder_failed{false};
    std::string recorder_error;
};

// Blocks the signals the supervisor takes; call before any thread starts.
void block_signals();
// Creates the device and the lifeline. False with *error on failure.
bool create_device(Show* show, device::Clock clock, std::string* error);
// What to run, and where: `dir` empty keeps the host's current directory.
struct Guest {
    std::string program;
    std::vector<std::string> args;
    std::string dir;
};
// Starts the program in a process group of its own, its standard input
// /dev/null, with no descriptor of ours but the device's.
bool start_guest(Show* show, const Guest& guest, std::string* error);
// Reaps the guest; on a signal ends the show. Once the guest has ended,
// ends every process it left (also those that left its process group) and
// returns when all are reaped, or after a bounded wait.
void supervise(Show* show);
// Kills every process of the show at once.
void end_guest(Show* show);
// The user's commands. pause_show stops the show's clock, or starts it
// again: every guest waits meanwhile, in real and virtual time alike, and
// nothing is skipped on resume. step_show, while paused, lets one retrace
// pass. next_part ends the program on screen: the part a launcher started,
// which it goes on from as when the part ends by itself, or a part run
// directly, which ends the show with 0 as q does.
void pause_show(Show* show);
void step_show(Show* show);
void next_part(Show* show);
bool paused(Show* show);
// Scan-out until the show has ended.
void scan_out_real_time(Show* show);
void scan_out_virtual_time(Show* show);

}  // namespace monitor
