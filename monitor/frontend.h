// frontend.h: the two kinds of front end behind the one Frame.
//
// A recorder sees every frame in order, on the scan-out thread, and may stop
// the show by failing (a full disk). A display shows the newest frame on the
// main thread and skips what it cannot keep up with.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "commands.h"
#include "frame.h"
#include "screenshot.h"

namespace monitor {

struct Options;

class Recorder {
public:
    virtual ~Recorder() = default;
    // False when the frame could not be kept; *error says why.
    virtual bool record(const Frame& frame, std::string* error) = 0;
    // Closes the output; `cut_short` when the show did not run to its end.
    virtual bool finish(bool cut_short, std::string* error) = 0;
    // From another thread, once the show is stopped (a signal, q): stop
    // waiting on an output that takes nothing (a FIFO's stalled reader).
    virtual void abandon() {}
};

// What the display may show over the picture (never in a recording).
// Shown while paused, or while the speed is not 1x.
struct Status {
    bool paused = false;
    uint64_t frame = 0;    // the number of the frame on screen
    int8_t speed_log2 = 0; // the show's speed, 2^speed_log2
    std::string program;   // the program on screen, with its name: "KORVALIN.005 · wire cube"
    bool shown() const { return paused || speed_log2 != 0; }
    // "KORVALIN.005 · wire cube  frame 4437 1:03.3 1/2x paused"
    std::string text() const;
    bool operator==(const Status&) const = default;
};

class Display {
public:
    virtual ~Display() = default;
    // `frame` stays as it is until the next show: a display may keep it to
    // draw again.
    virtual void show(const Frame& frame, const Status& status) = 0;
    // Handles input; returns the user's next command, or none. Called at
    // least every 10 ms while frames come; more than one key since the last
    // call come out one call each. A display without input may wait here
    // until the show ends.
    virtual Command pump() = 0;
    // A display that can sleep until its input comes or wake() is called
    // (from any thread) says so; the loop then waits in await_input, up to
    // `ms`, in place of calling pump every 10 ms.
    virtual bool wakes() const { return false; }
    virtual void wake() {}
    virtual void await_input(int /*ms*/) {}
    // A display that can also show a frame on the thread that posts it
    // (no wake of the loop a frame) says so. show_posted is called there,
    // never at once with show or pump, and returns false when
    // only the loop's thread can show that frame (a new title or size, no
    // shared pixels): the loop is woken to show it.
    virtual bool shows_posted() const { return false; }
    virtual bool show_posted(const Frame& /*frame*/, const Status& /*status*/) { return false; }
    // Full screen, where the display has one.
    virtual bool fullscreen() const { return false; }
    virtual void set_fullscreen(bool) {}
};

// Each returns null with *error set when it cannot open.
std::unique_ptr<Recorder> open_frames_writer(const std::string& dir, std::string* error);
// --record FILE: .mp4 or .mov, opened (and so proved writable) at once.
std::unique_ptr<Recorder> open_video_recorder(const Options& options, std::string* error);
std::unique_ptr<Display> open_window(const Options& options, std::string* error);
std::unique_ptr<Display> open_terminal(const Options& options, std::string* error);
// --display none: shows nothing; its pump waits until *ended is true.
std::unique_ptr<Display> open_no_display(const std::atomic<bool>* ended);
// True when a window would be seen; else false with the reason in *why.
bool window_reachable(std::string* why);

// Puts the terminal back as it was, if the terminal view changed it. Safe
// to call from a signal handler and more than once.
void restore_terminal();

// Saves `f` into `dir` as the raw screen (with its pixel aspect) and a
// 1600x1200 copy in whole blocks (screenshot.h); *paths names both files.
bool save_screenshot(const Frame& f, const std::string& dir, std::string* paths, std::string* error);

}  // namespace monitor
