// services.h: the PC as the show's programs see it.
//
// One call per operation of a VGA PC under DOS: the video mode, display
// memory, the DAC, the vertical retrace, delays, counted busy loops, program
// starts and the character shapes. Behind it sits the virtual PC that
// a platform provides (backend.h); on Linux that is the device korvalin-pc
// owns, and a program started without one re-executes itself under
// korvalin-pc before main runs.
#pragma once

#include <cstdint>

#include "screen.h"  // ModeGraphics, ModeText, ScreenWidth, ScreenHeight

// Mode 13h display memory: 65536 bytes, pixel (x, y) at y * ScreenWidth + x.
// Offsets 64000..65535 lie past the visible screen.
extern uint8_t* VideoMemory;

// Mode 13h clears all of display memory and loads the default palette;
// mode 3 leaves an empty text screen.
void set_video_mode(uint8_t mode);

// The DAC's ports: one index, then components; after every third component
// the DAC moves on to the next entry.
void dac_write_index(uint8_t index);
void dac_write_data(uint8_t component);
void set_dac_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Returns at the start of the next vertical retrace (70.086 Hz); called
// inside a retrace pulse, at the start of the one after it.
void wait_vertical_retrace();
void delay_ms(uint16_t ms);

// A counted busy loop of the emulated processor: each iteration costs a fixed
// time, the same on every machine. It sleeps; it never burns the processor.
enum class LoopBody : uint8_t {
    empty,        // count down and jump back
    push_pop_24,  // push 24 words, pop them again
};
void counted_loop(uint32_t iterations, LoopBody body);

// Starts the program at exactly this path (no search path), with the words
// of the tail (at most 126 characters) as its arguments, and returns when it
// has ended: 0, or a DOS error code when it could not be started (2 file not
// found, 3 path not found, 5 access denied, 8 not enough memory: also for a
// longer tail, or with 16 programs already inside one another, 11 not a
// program).
uint16_t run_program(const char* path, const char* tail);
[[noreturn]] void exit_program(uint8_t status);

// The 8x8 character shapes: code c at 8 * c, top row first, bit 7 leftmost.
const uint8_t* rom_font_8x8();

// 0..n-1 from the run-time's linear congruential generator, seed 0 at start.
uint16_t random_below(uint16_t n);

// One colour byte at offset (320 * y + x) mod 65536; no clipping.
void plot_pixel(int16_t x, int16_t y, uint8_t colour);
