// show.h: the show's programs, their names for people, and where each one
// is on the show's timeline.
//
// Frames are numbered as --frames numbers them: frame n is the picture of
// retrace n + 1 (retrace 0 starts the show's clock and shows nothing), so
// frame 0 is 000000.png. The spans follow from the launcher's order and
// pauses and from each part's pacing, worked out here on the clock's ticks.
//
// Platform-neutral: no OS header, so the host and the page share it.
#pragma once

#include <cstdint>

#include "clock.h"

namespace show {

// How a part spends its time. Pacing::frames: a part paced by the retrace
// plays the same frames from any start and ends at its last frame's retrace;
// so does the title card, paced by counted loops, as it starts the show at
// tick 0 (it ends inside its last frame, early enough that the pause after
// it shows 70 frames, as the whole-show test holds). Pacing::delays: a part
// shows a frame for each retrace that begins during its delays, which
// depends on where in a retrace it starts.
enum class Pacing : uint8_t { none, frames, delays };

struct Program {
    const char* file;  // the program's file name
    const char* name;  // its name for people
    const char* word;  // one word that names it in a WHEN, or nullptr
    Pacing pacing;
    uint32_t count;  // frames it plays, or the milliseconds of its delays
};

// The launcher first, then the parts in the order they play.
inline constexpr Program Programs[] = {
    {"KORVALIN", "launcher", nullptr, Pacing::none, 0},
    {"KORVALIN.001", "title card", "card", Pacing::frames, 975},
    {"KORVALIN.002", "scroller", "scroller", Pacing::frames, 1580},
    {"KORVALIN.003", "quad", "quad", Pacing::frames, 500},            // one retrace a frame
    {"KORVALIN.004", "point cloud", "cloud", Pacing::frames, 1000},   // one retrace a frame
    {"KORVALIN.005", "wire cube", "cube", Pacing::frames, 2000},      // 1000 frames of two retraces
    {"KORVALIN.006", "lattice A", "lattice-a", Pacing::delays, 700 * 25},  // 700 frames of 25 ms
    {"KORVALIN.007", "lattice B", "lattice-b", Pacing::delays, 360 * 25},  // 360 frames of 25 ms
};
inline constexpr uint32_t ProgramCount = sizeof Programs / sizeof Programs[0];
inline constexpr uint32_t Launcher = 0;
inline constexpr uint32_t PartCount = ProgramCount - 1;  // the parts are programs 1 .. PartCount

// The launcher's sequence: a part's program number, or a pause (0) of a second.
inline constexpr uint8_t Sequence[] = {1, 0, 2, 0, 3, 4, 0, 5, 6, 0, 7};
inline constexpr uint32_t PauseMs = 1000;
inline constexpr uint32_t SpanCount = sizeof Sequence;

// A stretch of the timeline: a part, or the launcher's pause (program 0),
// over frames first .. last inclusive.
struct Span {
    uint32_t program;
    uint32_t first, last;
    constexpr uint32_t frames() const { return last + 1 - first; }
};

// Where a step that begins at tick `start` ends.
constexpr uint64_t step_end(uint32_t program, uint64_t start) {
    using device::TicksPerRetrace;
    const Program& p = Programs[program];
    if (program == Launcher) return start + uint64_t(PauseMs) * device::TicksPerMs;
    if (p.pacing == Pacing::frames) return (start / TicksPerRetrace + p.count) * TicksPerRetrace;
    return start + uint64_t(p.count) * device::TicksPerMs;
}

// The frames a program shows when its step runs from tick `start`: those of
// the retraces that begin after its start, up to and including its end.
constexpr Span step_span(uint32_t program, uint64_t start) {
    uint64_t end = step_end(program, start);
    return {program, uint32_t(start / device::TicksPerRetrace), uint32_t(end / device::TicksPerRetrace) - 1};
}

struct Timeline {
    Span spans[SpanCount];
    uint32_t frames;  // of the whole show
};

constexpr Timeline make_timeline() {
    Timeline t{};
    uint64_t at = 0;
    for (uint32_t i = 0; i < SpanCount; ++i) {
        t.spans[i] = step_span(Sequence[i], at);
        at = step_end(Sequence[i], at);
    }
    t.frames = uint32_t(at / device::TicksPerRetrace);
    return t;
}

inline constexpr Timeline ShowTimeline = make_timeline();
inline constexpr uint32_t ShowFrames = ShowTimeline.frames;
static_assert(ShowFrames == ShowTimeline.spans[SpanCount - 1].last + 1, "the show ends with its last part");

// The frames a program plays when run alone, from the clock's start.
constexpr uint32_t frames_alone(uint32_t program) { return step_span(program, 0).frames(); }

}  // namespace show
