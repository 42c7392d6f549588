// show_rules.h: what the user's pause, step, next part and seeks do to the
// show, as rules of plain state: the native host and the page follow the same.
#pragma once

#include <cstdint>

#include "commands.h"
#include "timeline.h"

namespace monitor {

// The user's hold on the show's clock.
struct Hold {
    static constexpr int MostSteps = 1000;  // steps asked for ahead, at most
    bool paused = false;                    // the clock stands
    bool stepping = false;                  // a step runs the clock to its frame
    int steps = 0;                          // retraces asked for while paused

    // Paused, to the user: also while a step runs the clock to its frame.
    bool held() const { return paused || stepping; }

    // Space: pauses, or goes on. What the clock does: stops, starts, or runs
    // on (during a step it runs already).
    enum class Turn { stop, start, keep };
    Turn toggle() {
        Turn t = !held() ? Turn::stop : paused ? Turn::start : Turn::keep;
        paused = t == Turn::stop;
        stepping = false;
        steps = 0;
        return t;
    }
    // '.': while held, one more retrace asked for.
    void step() {
        if (held() && steps < MostSteps) ++steps;
    }
    // A frame may pass: true unless paused with no step asked for.
    bool passes() const { return !paused || steps > 0; }
    // A frame passes while paused: it takes one step.
    void take_step() {
        if (paused && steps > 0) --steps;
    }
    // Real time: the clock runs for one step (true: start it), then stands
    // again once its frame is out (true: stop it).
    bool begin_step() {
        if (!paused || steps == 0) return false;
        take_step();
        paused = false;
        stepping = true;
        return true;
    }
    bool end_step() {
        if (!stepping) return false;
        stepping = false;
        paused = true;
        return true;
    }
};

// What n ends, from what the guests told the device: a program a guest
// started (a part the launcher runs) while it runs; else the first guest
// itself when it shows mode 13h and has started no program (a part run on
// its own: the show ends); never a launcher between its parts, also in the
// mode 13h a part ended early leaves.
enum class NextPart { nothing, program, show };
constexpr NextPart next_part_of(bool program_runs, bool first_started_one, bool graphics) {
    if (program_runs) return NextPart::program;
    return !first_started_one && graphics ? NextPart::show : NextPart::nothing;
}

// Seeks: the frame a command asks for, from the frame `from` (a seek still
// to come, or the one on screen), in a run of `frames` frames (0: not known,
// the show's own program runs). Left and Right jump SeekJumpUs of show time.
inline constexpr uint64_t SeekJumpUs = 5 * show::UsPerSecond;
constexpr uint32_t seek_target(Command command, uint32_t from, uint32_t frames) {
    uint64_t at = show::frame_us(from);
    uint32_t to = from;
    if (command == Command::back) to = at > SeekJumpUs ? show::frame_at_us(at - SeekJumpUs) : 0;
    if (command == Command::forward) to = show::frame_at_us(at + SeekJumpUs);
    if (command == Command::back_step) to = from > 0 ? from - 1 : 0;
    if (command == Command::to_start) to = 0;
    return frames > 0 && to >= frames ? frames - 1 : to;
}

}  // namespace monitor
