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
inline constexpr uint32_t Version = 1;

struct Block {
    uint32_t magic;
    uint32_t version;
    uint8_t vram[65536];
    uint8_t dac[256][3];
    uint8_t dac_index;      // write index register (port 3C8h)
    uint8_t dac_component;  // 0..2: which component the next data write sets
    uint8_t mode;           // ModeGraphics or ModeText
    Clock clock;
    int64_t epoch_ns;  // the platform's monotonic time of retrace 0 (real time)
    char owner[64];    // the program that owns the screen

    // Virtual time: the clock, and the frame handshake. The guest that moves
    // the clock to the start of retrace k (k >= 1) sets frame_requested = k
    // and waits until the host has set frame_taken to k.
    std::atomic<uint64_t> virtual_ticks;
    std::atomic<uint32_t> frame_requested;
    std::atomic<uint32_t> frame_taken;
};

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
