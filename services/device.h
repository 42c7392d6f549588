// device.h: the virtual PC's shared block and its clocks.
//
// korvalin-pc creates the block in an anonymous, sealed memory file and hands
// it to its guest together with one end of a socket pair, both named in the
// environment variable KORVALIN_DEVICE ("<memfd>:<socket>"). Children inherit
// both descriptors; nothing else can reach them. The socket is the lifeline:
// when the host is gone the guest's end hangs up, and the guest ends. In
// virtual time the guest also uses it to wake the host for a frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace device {

inline constexpr uint32_t Magic = 0x4b56504d;  // "MPVK"
inline constexpr uint32_t Version = 1;
inline constexpr const char* EnvName = "KORVALIN_DEVICE";

// The pixel clock of mode 13h: 25.175 MHz, 800 dots a line, 449 lines a frame.
// Time is counted in its ticks, so every rate of the show is exact.
inline constexpr uint64_t TicksPerSecond = 25'175'000;
inline constexpr uint64_t TicksPerRetrace = 800 * 449;  // 14.268 ms, 70.086 Hz
inline constexpr uint64_t TicksPerPulse = 800 * 2;      // the retrace pulse: 2 lines
inline constexpr uint64_t TicksPerMs = TicksPerSecond / 1000;

// Cost of one iteration of a counted loop on the emulated processor.
inline constexpr uint64_t TicksEmptyLoop = 35;     // 1.39 us
inline constexpr uint64_t TicksPushPopLoop = 194;  // 7.71 us

// Rounded up, so that a sleep to ticks_to_ns(t) always wakes at tick t or later.
constexpr int64_t ticks_to_ns(uint64_t ticks) { return int64_t((ticks * 40000 + 1006) / 1007); }
constexpr uint64_t ns_to_ticks(int64_t ns) { return ns <= 0 ? 0 : uint64_t(ns) * 1007 / 40000; }

enum class Clock : uint8_t { real = 0, virtual_time = 1 };

struct Block {
    uint32_t magic;
    uint32_t version;
    uint8_t vram[65536];
    uint8_t dac[256][3];
    uint8_t dac_index;      // write index register (port 3C8h)
    uint8_t dac_component;  // 0..2: which component the next data write sets
    uint8_t mode;           // 0x13 or 0x03
    Clock clock;
    int64_t epoch_ns;  // CLOCK_MONOTONIC of retrace 0 (real time)
    char owner[64];    // the program that owns the screen

    // Virtual time: the clock, and the frame handshake. The guest that moves
    // the clock to the start of retrace k (k >= 1) sets frame_requested = k,
    // wakes the host and waits until frame_taken reaches k.
    std::atomic<uint64_t> virtual_ticks;
    std::atomic<uint32_t> frame_requested;
    std::atomic<uint32_t> frame_taken;
};

// The block this process is attached to, or null.
Block* current();

// Host side: a new block in a sealed memory file. Returns the descriptor
// (close-on-exec) and maps the block to *block; -1 with errno on failure.
int create(Block** block, Clock clock);

// Guest side, for tests: a private block with no host behind it.
Block* attach_private(Clock clock);

// Guest side: attaches to the block named in the environment. Returns false
// with a reason when the variable is absent or names no valid device.
bool attach_from_environment(const char** reason);

// Now on the device's clock, in ticks since retrace 0.
uint64_t now_ticks();

// What a wait is for, as the timing trace records it.
enum class Wait : uint8_t { retrace, delay, loop };

// Moves the guest to tick `deadline`: sleeps there in real time, moves the
// clock there in virtual time, handing over every frame whose retrace start
// it passes or reaches.
void advance_to(uint64_t deadline, Wait why);

// The retrace start that wait_vertical_retrace returns at, called at `t`:
// the next one after t; called inside a pulse (from its start on), the one
// after it. Both are the start following t's frame.
constexpr uint64_t next_retrace(uint64_t t) { return (t / TicksPerRetrace + 1) * TicksPerRetrace; }

// A counted loop of `cost` ticks: moves the virtual clock, or keeps a
// real-time schedule that sleeps once it runs a millisecond ahead.
void pace_loop(uint64_t cost);

// With KORVALIN_TIMING=FILE in the environment, every real-time wait is
// kept (its deadline and when it woke) and appended to FILE at exit, with
// the process's CPU time and peak memory: the timing benchmark reads it.
inline constexpr const char* TimingEnvName = "KORVALIN_TIMING";

// Writes one component to the DAC through its port behaviour.
void dac_port_write(Block* b, uint8_t component);

// The default 256-colour palette, 6-bit components.
void default_palette(uint8_t out[256][3]);

}  // namespace device
