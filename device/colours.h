// colours.h: the DAC's 6-bit colours as 8-bit channels, in the one
// expansion every view uses (screen.h's expand6), packed as each wants.
#pragma once

#include <cstdint>

namespace device {

// A pixel of 32 bits: 8-bit channels at these shifts, `opaque` set in each.
struct PixelLayout {
    int r_shift = 16, g_shift = 8, b_shift = 0;
    uint32_t opaque = 0;
    bool operator==(const PixelLayout&) const = default;
};
inline constexpr PixelLayout Argb = {16, 8, 0, 0xff000000u};       // 0xAARRGGBB
inline constexpr PixelLayout RgbaBytes = {0, 8, 16, 0xff000000u};  // R, G, B, A in memory (little-endian)

// Each DAC entry's colour as a pixel in `layout`.
void dac_pixels(const uint8_t dac[256][3], const PixelLayout& layout, uint32_t out[256]);
// Each DAC entry's colour as 8-bit R, G, B (as PNG palettes carry it).
void dac_rgb(const uint8_t dac[256][3], uint8_t out[256][3]);

}  // namespace device
