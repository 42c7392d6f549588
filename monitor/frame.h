// frame.h: what the card shows at one retrace, as every front end receives it.
//
// The display pipeline, once: display memory indices -> DAC (6-bit) ->
// 8-bit RGB at the edge, in the front end -> texture, terminal cells, PNG or
// video. A frame in text mode carries the rendered 640x400 text screen.
#pragma once

#include <cstdint>
#include <vector>

#include "snapshot.h"

namespace monitor {

inline constexpr int GraphicsWidth = ScreenWidth, GraphicsHeight = ScreenHeight;
using device::TextHeight;
using device::TextWidth;

// The screen (mode, size, 6-bit DAC, width * height indices, owner) and
// where it stands in the show.
struct Frame : device::Screen {
    uint64_t number = 0;   // frames since the host started, from 0
    uint64_t retrace = 0;  // the retrace whose start it shows
};

using device::expand6;

// The screen's pixel shape, 5 wide to 6 tall (4:3 for 320x200), as a PNG's
// pHYs says it: 6 pixels a unit across, 5 down.
inline constexpr uint32_t PhysAcross = 6, PhysDown = 5;

// 0xAARRGGBB for each DAC entry.
void argb_table(const Frame& f, uint32_t out[256]);
// The DAC as 8-bit RGB triples, as PNG palettes carry it.
void rgb_palette(const Frame& f, uint8_t out[256][3]);

// Nearest neighbour from `src` samples to `out`: the source index of each
// output index, i * src / out, rounded down.
std::vector<int> nearest(int src, int out);

// The frame's indices resampled to width x height by nearest neighbour:
// whole multiples give exact blocks (5x6 for 1600x1200 from 320x200).
// `out` holds width * height bytes; any size works.
void scale_indices(const Frame& f, int width, int height, uint8_t* out);

}  // namespace monitor
