// timeline.h: which frame a time means, which program a frame shows, and
// the speeds the show can play at.
//
// Show time 0 is the start of frame 0's retrace (retrace 1 of the clock),
// and frame n is on screen from show time n * T to (n + 1) * T, T being the
// retrace period (1796/125875 s). So a time means the frame on screen at
// that time: the real-time screen shows frame n from clock tick (n + 1) * T,
// a recording stamps it n * T, and --frames writes it as n.
//
// Platform-neutral: no OS header, so the host and the page share it.
#pragma once

#include <cstdint>
#include <string>

#include "show.h"

namespace show {

// Microseconds are fine enough: a retrace lasts 14268 of them.
inline constexpr uint64_t UsPerSecond = 1'000'000;
// The latest time and frame a WHEN may name: about eleven days.
inline constexpr uint64_t MaxUs = 1'000'000 * UsPerSecond - 1;
inline constexpr uint32_t MaxFrame = 99'999'999;

// The frame on screen at show time `us`.
constexpr uint32_t frame_at_us(uint64_t us) {
    return uint32_t(us * device::RetracePeriodDen / (device::RetracePeriodNum * UsPerSecond));
}
// The first microsecond at which frame n is on screen (rounded up, so
// frame_at_us gives n back).
constexpr uint64_t frame_us(uint32_t frame) {
    uint64_t whole = uint64_t(frame) * device::RetracePeriodNum * UsPerSecond;
    return (whole + device::RetracePeriodDen - 1) / device::RetracePeriodDen;
}
// The clock's tick at which frame n's retrace begins.
constexpr uint64_t frame_ticks(uint32_t frame) { return device::retrace_start(uint64_t(frame) + 1); }

// Frame n's show time for people, M:SS.s with the tenths cut: "0:57.1".
std::string clock_text(uint32_t frame);
// Frame n's show time in seconds, rounded up to the millisecond: "57.123".
// As a WHEN it names frame n again.
std::string seconds_text(uint32_t frame);

// The span on screen at frame n: a part or a pause; nullptr past the end.
const Span* span_at(uint32_t frame);
// The part on screen at frame n, or in a pause the part that follows it;
// nullptr past the last part's end. Its first frame is a chapter's start.
const Span* part_from(uint32_t frame);
// The first part that starts after frame n, where `n` goes; nullptr when
// the last part is on screen or over.
const Span* next_part(uint32_t frame);
// The show's span of program p (a part, 1 .. PartCount).
const Span& part_span(uint32_t program);

// "KORVALIN.005 · wire cube": a program's file name and its name for people.
std::string title(uint32_t program);
// The program whose file name (a path's last component) is `file`, or -1.
int32_t program_of_file(const std::string& file);

// A speed of play: 2^log2 times the show's own, 1/8x to 4x. The retrace
// clock runs at that rate; every frame and its order stay.
struct Speed {
    int8_t log2 = 0;
};
inline constexpr int8_t SlowestLog2 = -3, FastestLog2 = 2;
constexpr Speed slower(Speed s) { return {int8_t(s.log2 > SlowestLog2 ? s.log2 - 1 : s.log2)}; }
constexpr Speed faster(Speed s) { return {int8_t(s.log2 < FastestLog2 ? s.log2 + 1 : s.log2)}; }
// The real time that `show_ns` of show time takes at speed s, and back.
// Both round down.
constexpr int64_t real_ns(int64_t show_ns, Speed s) { return device::real_time_ns(show_ns, s.log2); }
constexpr int64_t show_ns(int64_t real_ns, Speed s) { return device::show_time_ns(real_ns, s.log2); }
// "1/8x", "1/2x", "1x", "2x", "4x".
std::string speed_text(Speed s);

}  // namespace show
