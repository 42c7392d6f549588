// status.cpp: the status line's words, the same in the window and the
// terminal.
#include "frontend.h"
#include "timeline.h"

namespace monitor {

std::string Status::text() const {
    std::string out = program.empty() ? "" : program + "  ";
    out += "frame " + std::to_string(frame) + " " + show::clock_text(uint32_t(frame));
    if (speed_log2 != 0) out += " " + show::speed_text({speed_log2});
    return out + (paused ? " paused" : "");
}

}  // namespace monitor
