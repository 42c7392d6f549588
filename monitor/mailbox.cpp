// mailbox.cpp: the newest frame, from the scan-out to the display.
#include "mailbox.h"

#include <chrono>

namespace monitor {

void Mailbox::post(const Frame& f) {
    {
        std::lock_guard lock(mutex_);
        *frame_ = f;
        ++posted_;
    }
    ready_.notify_all();
    chime(true);
}

bool Mailbox::take_newer(uint64_t* seen, std::unique_ptr<Frame>* out, int ms) {
    std::unique_lock lock(mutex_);
    if (ms == 0 ? posted_ == *seen : !ready_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return posted_ != *seen; })) return false;
    out->swap(frame_);  // no copy: the next post fills the frame handed back
    *seen = posted_;
    return true;
}

bool Mailbox::has_newer(uint64_t seen) {
    std::lock_guard lock(mutex_);
    return posted_ != seen;
}

void Mailbox::set_bell(std::function<void(bool)> bell) {
    std::lock_guard lock(bell_mutex_);
    bell_ = std::move(bell);
}

void Mailbox::ring() { chime(false); }

void Mailbox::chime(bool posted) {
    std::lock_guard lock(bell_mutex_);
    if (bell_) bell_(posted);
}

}  // namespace monitor
