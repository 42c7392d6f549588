// clock.h: the virtual PC's time, counted in ticks of the pixel clock.
//
// Platform-neutral: no OS header, so every backend and the web page share it.
#pragma once

#include <cstdint>

namespace device {

// The pixel clock of mode 13h: 25.175 MHz, 800 dots a line, 449 lines a frame.
// Time is counted in its ticks, so every rate of the show is exact.
inline constexpr uint64_t TicksPerSecond = 25'175'000;
inline constexpr uint64_t TicksPerRetrace = 800 * 449;  // 14.268 ms, 70.086 Hz
inline constexpr uint64_t TicksPerPulse = 800 * 2;      // the retrace pulse: 2 lines
inline constexpr uint64_t TicksPerMs = TicksPerSecond / 1000;

// The retrace period in seconds as a reduced fraction: 1796 / 125875.
constexpr uint64_t gcd(uint64_t a, uint64_t b) { return b ? gcd(b, a % b) : a; }
inline constexpr uint64_t RetracePeriodNum = TicksPerRetrace / gcd(TicksPerRetrace, TicksPerSecond);
inline constexpr uint64_t RetracePeriodDen = TicksPerSecond / gcd(TicksPerRetrace, TicksPerSecond);

// Cost of one iteration of a counted loop on the emulated processor.
inline constexpr uint64_t TicksEmptyLoop = 35;     // 1.39 us
inline constexpr uint64_t TicksPushPopLoop = 194;  // 7.71 us

// One tick is 40000/1007 ns. ticks_to_ns rounds up and ns_to_ticks down, so
// ticks_to_ns(t) is the first nanosecond of tick t: the pair gives back the
// same ticks, and a sleep to ticks_to_ns(t) wakes at tick t or later.
constexpr int64_t ticks_to_ns(uint64_t ticks) { return int64_t((ticks * 40000 + 1006) / 1007); }
constexpr uint64_t ns_to_ticks(int64_t ns) { return ns <= 0 ? 0 : uint64_t(ns) * 1007 / 40000; }

// The start of retrace k.
constexpr uint64_t retrace_start(uint64_t k) { return k * TicksPerRetrace; }

// The retrace start that a wait for the retrace returns at, called at `t`:
// the next one after t; called inside a pulse (from its start on), the one
// after it. Both are the start following t's frame.
constexpr uint64_t next_retrace(uint64_t t) { return retrace_start(t / TicksPerRetrace + 1); }

// A retrace wait for `deadline` that wakes at tick `woke` has missed a frame
// when the retrace after its own has already begun. It still ends there (at
// the start of the retrace next after the call, only late); the frame it
// draws is shown one retrace late, or never.
constexpr bool missed_frame(uint64_t deadline, uint64_t woke) { return woke >= deadline + TicksPerRetrace; }

enum class Clock : uint8_t { real = 0, virtual_time = 1 };

// A speed of play as a power of two, 2^log2 times the show's own: the show
// time that `real` nanoseconds of real time take at it, and back. Both
// round down; show_time_ns saturates, as its input may come from a guest.
constexpr int64_t show_time_ns(int64_t real, int8_t log2) {
    if (log2 < 0) return real >> -log2;
    if (real > (INT64_MAX >> log2)) return INT64_MAX;
    return real < 0 ? -((-real) << log2) : real << log2;
}
constexpr int64_t real_time_ns(int64_t show, int8_t log2) {
    if (log2 >= 0) return show >> log2;
    if (show > (INT64_MAX >> -log2)) return INT64_MAX;
    return show < 0 ? -((-show) << -log2) : show << -log2;
}

// What a wait is for, as the timing trace records it.
enum class Wait : uint8_t { retrace, delay, loop };

}  // namespace device
