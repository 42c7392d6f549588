// frame.cpp: the 6-to-8-bit palette expansion and the block scaling, done
// once for every front end.
#include "frame.h"

#include "colours.h"

#include <cstddef>
#include <vector>

namespace monitor {

// Converts a frame's colours through the device's palette helpers and resamples its indices,
// working out one column table and one row table first so that the pixel loop only looks up and
// copies.
void argb_table(const Frame& f, uint32_t out[256]) { device::dac_pixels(f.dac, device::Argb, out); }

void rgb_palette(const Frame& f, uint8_t out[256][3]) { device::dac_rgb(f.dac, out); }

std::vector<int> nearest(int src, int out) {
    std::vector<int> from(std::size_t(out > 0 ? out : 0));
    // The product is taken in 64 bits so that it cannot overflow; from 320 to 1600, output 7 reads
    // 2240 / 1600 = 1.
    for (int i = 0; i < out; ++i) from[std::size_t(i)] = int(int64_t(i) * src / out);
    return from;
}

void scale_indices(const Frame& f, int width, int height, uint8_t* out) {
    std::vector<int> column = nearest(f.width, width), row = nearest(f.height, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = f.pixels + std::size_t(row[std::size_t(y)]) * f.width;
        uint8_t* dst = out + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) dst[x] = src[column[std::size_t(x)]];
    }
}

}  // namespace monitor
