// mailbox.h: the newest frame, handed from the scan-out thread to the
// display, and a bell that wakes a display sleeping in its own wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "frame.h"

namespace monitor {

class Mailbox {
public:
    void post(const Frame& f);
    // Waits up to `ms` for a frame newer than `seen`; hands it over in
    // *out, whose frame the mailbox keeps for the next post.
    bool take_newer(uint64_t* seen, std::unique_ptr<Frame>* out, int ms);
    // A frame newer than `seen` waits.
    bool has_newer(uint64_t seen);
    // `bell` runs (on the poster's thread) after each post, given true,
    // and each ring, given false; an empty one rings nothing.
    void set_bell(std::function<void(bool posted)> bell);
    // The bell without a frame: the show changed otherwise (ended, paused).
    void ring();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unique_ptr<Frame> frame_ = std::make_unique<Frame>();
    uint64_t posted_ = 0;
    std::mutex bell_mutex_;  // apart, so the bell never holds up a taker
    std::function<void(bool)> bell_;
    void chime(bool posted);
};

}  // namespace monitor
