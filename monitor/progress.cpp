// progress.cpp: "recording FILE: 12.3 s of show, 862 frames, 4.1x real time".
#include "progress.h"

#include <cstdio>
#include <unistd.h>

#include "clock.h"

namespace monitor {

Progress::Progress(std::string file) : file_(std::move(file)), shown_(isatty(2)) {}

void Progress::update(uint64_t number, uint64_t retrace, bool last) {
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    // The last call skips the 100 ms limit, so the final figures and the newline that ends the
    // line come out however soon after the previous redraw.
    if (!last && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    double show_s = double(retrace) * device::RetracePeriodNum / device::RetracePeriodDen;
    double real_s = std::chrono::duration<double>(now - start_).count();
    // Carriage return and erase to the end of the line, so a shorter text leaves no tail of the
    // longer one before it.
    fprintf(stderr, "\r\033[Krecording %s: %.1f s of show, %llu frames, %.1fx real time%s", file_.c_str(), show_s,
            static_cast<unsigned long long>(number + 1), real_s > 0 ? show_s / real_s : 0.0, last ? "\n" : "");
}

}  // namespace monitor
