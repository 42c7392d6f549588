// screen.h: what the card puts on the screen, platform-neutral.
//
// The mode numbers, the screen sizes, the DAC's 6-to-8-bit expansion and the
// text screen's picture: shared by the guests' core, the host and the web page.
#pragma once

#include <cstdint>

inline constexpr uint8_t ModeGraphics = 0x13;  // 320x200, 256 colours
inline constexpr uint8_t ModeText = 0x03;      // 80x25 text

// Mode 13h: pixel (x, y) at y * ScreenWidth + x of display memory.
inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;

namespace device {

// The text screen as a picture: 80x25 cells of 8x16 dots.
inline constexpr int TextWidth = 640, TextHeight = 400;

// A 6-bit DAC component as 8 bits: the top bits repeat into the low ones, so
// 0 stays 0 and 63 becomes 255.
constexpr uint8_t expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The cursor blinks 16 retraces on, 16 off, from retrace 0.
constexpr bool cursor_on(uint64_t retrace) { return (retrace / 16) % 2 == 0; }

// The empty text screen at the start of `retrace`, as TextWidth x TextHeight
// indices: black, with the cursor's underline in cell (0, 0) while it is on.
void text_screen(uint64_t retrace, uint8_t* pixels);

}  // namespace device
