// mailbox.h: the newest frame, handed from the scan-out thread to the display.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame.h"

namespace monitor {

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

}  // namespace monitor
