// frame.h: what the card shows at one retrace, as every front end receives it.
//
// The display pipeline, once: display memory indices -> DAC (6-bit) ->
// 8-bit RGB at the edge, in the front end -> texture, terminal cells, PNG or
// video. A frame in text mode carries the rendered 640x400 text screen.
#pragma once

#include <cstdint>

namespace monitor {

inline constexpr int GraphicsWidth = 320, GraphicsHeight = 200;
inline constexpr int TextWidth = 640, TextHeight = 400;  // 80x25 cells of 8x16

struct Frame {
    uint64_t number = 0;   // frames since the host started, from 0
    uint64_t retrace = 0;  // the retrace whose start it shows
    uint8_t mode = 0x03;
    int width = TextWidth, height = TextHeight;
    uint8_t dac[256][3] = {};                     // 6-bit components
    uint8_t pixels[TextWidth * TextHeight] = {};  // width * height indices
    char owner[64] = {};
};

// A 6-bit DAC component as 8 bits: the top bits repeat into the low ones, so
// 0 stays 0 and 63 becomes 255.
constexpr uint8_t expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// 0xAARRGGBB for each DAC entry.
void argb_table(const Frame& f, uint32_t out[256]);
// The DAC as 8-bit RGB triples, as PNG palettes carry it.
void rgb_palette(const Frame& f, uint8_t out[256][3]);

// The frame's indices resampled to width x height by nearest neighbour:
// whole multiples give exact blocks (5x6 for 1600x1200 from 320x200).
void scale_indices(const Frame& f, int width, int height, uint8_t* out);

}  // namespace monitor
