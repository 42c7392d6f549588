// device.h: the virtual PC's block: display memory, the DAC, the mode and
// the clock, as a guest writes it and a host scans it out.
//
// Platform-neutral: the layout, the DAC's port behaviour, the default
// palette and the frame handshake's words. How a platform shares the block
// (Linux: a sealed memory file and a socket, device/linux/) is apart.
#pragma once

#include <atomic>
#include <cstdint>

#include "clock.h"
#include "screen.h"

namespace device {

inline constexpr uint32_t Magic = 0x4b56504d;  // "MPVK"
inline constexpr uint32_t Version = 6;

struct Block {
    uint32_t magic;
    uint32_t version;
    uint8_t vram[65536];
    uint8_t dac[256][3];
    uint8_t dac_index;      // write index register (port 3C8h)
    uint8_t dac_component;  // 0..2: which component the next data write sets
    uint8_t mode;           // ModeGraphics or ModeText
    uint8_t nesting;        // programs started by run_program and not yet ended
    std::atomic<Clock> clock;  // the host may turn virtual time into real time (a seek's end)
    std::atomic<int64_t> epoch_ns;  // the platform's monotonic time of retrace 0 (real time)
    char owner[64];                 // the program that owns the screen

    // Virtual time: the clock, and the frame handshake. The guest that moves
    // the clock to the start of retrace k (k >= 1) sets frame_requested = k
    // and waits until the host has set frame_taken to k.
    std::atomic<uint64_t> virtual_ticks;
    std::atomic<uint32_t> frame_requested;
    std::atomic<uint32_t> frame_taken;

    // Real time: the host stops the clock (a pause) and starts it again
    // with epoch_ns moved on by the time it stood. An even turn: running;
    // odd: stopped at stopped_ticks. Each stop and start is a new turn.
    std::atomic<uint32_t> clock_turn;
    std::atomic<uint64_t> stopped_ticks;
    // Running, the clock stands once it gets here: a step's frame, which
    // no guest passes however late the host takes it.
    std::atomic<uint64_t> limit_ticks;

    // The program that set the screen's mode, while it runs (0: none, as
    // when the screen went back to the program that started it). The host
    // ends it to skip a part, once it has checked it is one of the show's.
    std::atomic<int32_t> owner_pid;
    // The programs guests have started, each counted as it starts: until
    // the first, the program the host started is the one on screen.
    std::atomic<uint32_t> programs_started;

    // Virtual time: frames of retraces before this one are handed over to
    // nobody (a seek's replay, a clip's start): guests go on at once.
    std::atomic<uint32_t> hand_over_from;
    // Real time: the clock runs at 2^speed_log2 times the show's own speed.
    // Changed only with a turn of the clock.
    std::atomic<int8_t> speed_log2;
};

// Everything in the block is written by guests, so a host takes nothing
// from it on trust: it keeps its own clock and checks what it reads.

// Real time: the show's clock at the platform's monotonic time now_ns, as
// the host last set it. Whatever the block holds, nothing overflows.
struct ClockReading {
    uint64_t ticks;  // since retrace 0
    int64_t epoch_ns;
    uint32_t turn;
    int8_t speed_log2;
    uint64_t limit;  // running: where it stands once it gets there
    bool stopped() const { return turn & 1; }
    // Stopped, or standing at its limit short of `deadline`.
    bool stands_before(uint64_t deadline) const { return stopped() || (ticks >= limit && deadline > limit); }
};
// The block's speed, kept to 1/8x .. 4x whatever a guest wrote there.
constexpr int8_t clamped_speed(int8_t log2) { return log2 < -3 ? -3 : log2 > 2 ? 2 : log2; }
inline ClockReading read_clock(const Block* b, int64_t now_ns) {
    for (;;) {  // again only when the host turned the clock meanwhile
        uint32_t turn = b->clock_turn.load();
        int64_t epoch = b->epoch_ns.load(), since = 0;
        int8_t speed = clamped_speed(b->speed_log2.load());
        uint64_t limit = b->limit_ticks.load();
        uint64_t ticks = turn & 1 ? b->stopped_ticks.load()
                                  : (__builtin_sub_overflow(now_ns, epoch, &since) ? 0 : ns_to_ticks(show_time_ns(since, speed)));
        if (!(turn & 1) && ticks > limit) ticks = limit;
        if (b->clock_turn.load() == turn) return {ticks, epoch, turn, speed, limit};
    }
}
// Host: stops the clock at `ticks` (turn odd), or starts it with retrace 0
// at epoch_ns, running at 2^speed_log2 (turn even), to stand at `limit`
// (ticks of show time). The speed changes only from a stopped clock, so a
// reader never mixes an old speed with a new epoch.
inline constexpr uint64_t NoLimit = ~uint64_t(0);
inline void stop_clock(Block* b, uint32_t turn, uint64_t ticks) {
    b->stopped_ticks.store(ticks);
    b->clock_turn.store(turn);
}
inline void start_clock(Block* b, uint32_t turn, int64_t epoch_ns, int8_t speed_log2, uint64_t limit = NoLimit) {
    b->epoch_ns.store(epoch_ns);
    b->speed_log2.store(speed_log2);
    b->limit_ticks.store(limit);
    b->clock_turn.store(turn);
}

// A fresh block: text mode, the default palette, retrace 0 at epoch_ns.
void init_block(Block* b, Clock clock, int64_t epoch_ns);

// Writes one component to the DAC through its data port (3C9h): 6 bits kept,
// and after every third component the next entry.
void dac_port_write(Block* b, uint8_t component);

// The default 256-colour palette, 6-bit components.
void default_palette(uint8_t out[256][3]);

// The handshake's words. Guest: retrace k has begun, here is its frame.
inline void request_frame(Block* b, uint32_t k) { b->frame_requested.store(k, std::memory_order_release); }
inline bool frame_is_taken(const Block* b, uint32_t k) { return b->frame_taken.load(std::memory_order_acquire) >= k; }
// Host: the retrace whose frame the guest waits on, or 0 when none does.
inline uint32_t frame_request(const Block* b) {
    uint32_t k = b->frame_requested.load(std::memory_order_acquire);
    return k != b->frame_taken.load(std::memory_order_relaxed) ? k : 0;
}
inline void mark_frame_taken(Block* b, uint32_t k) { b->frame_taken.store(k, std::memory_order_release); }

}  // namespace device
