// mailbox.cpp: the newest frame, from the scan-out to the display.
#include "mailbox.h"

#include <chrono>

namespace monitor {

void Mailbox::post(const Frame& f) {
    {
        std::lock_guard lock(mutex_);
        frame_ = f;
        ++posted_;
    }
    ready_.notify_all();
}

bool Mailbox::take_newer(uint64_t* seen, Frame* out, int ms) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return posted_ != *seen; })) return false;
    *out = frame_;
    *seen = posted_;
    return true;
}

}  // namespace monitor
