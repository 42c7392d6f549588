// progress.h: the one status line on stderr while a recording runs, shown
// only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace monitor {

class Progress {
public:
    explicit Progress(std::string file);
    // After frame `number` (from 0), which shows retrace `retrace`; redrawn
    // at most every 100 ms, and the `last` time for good with a newline.
    void update(uint64_t number, uint64_t retrace, bool last);

private:
    std::string file_;
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), drawn_;
};

}  // namespace monitor
