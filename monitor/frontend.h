// frontend.h: the two kinds of front end behind the one Frame.
//
// A recorder sees every frame in order, on the scan-out thread, and may stop
// the show by failing (a full disk). A display shows the newest frame on the
// main thread and skips what it cannot keep up with.
#pragma once

#include <memory>
#include <string>

#include "frame.h"

namespace monitor {

struct Options;

class Recorder {
public:
    virtual ~Recorder() = default;
    // False when the frame could not be kept; *error says why.
    virtual bool record(const Frame& frame, std::string* error) = 0;
    // Closes the output; `cut_short` when the show did not run to its end.
    virtual bool finish(bool cut_short, std::string* error) = 0;
};

class Display {
public:
    virtual ~Display() = default;
    virtual void show(const Frame& frame) = 0;
    // Handles input; false once the user asked to end the show.
    virtual bool pump() = 0;
};

// Each returns null with *error set when it cannot open.
std::unique_ptr<Recorder> open_frames_writer(const std::string& dir, std::string* error);
std::unique_ptr<Display> open_window(const Options& options, std::string* error);
bool window_reachable();

}  // namespace monitor
