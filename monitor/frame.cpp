// frame.cpp: the 6-to-8-bit palette expansion and the block scaling, done
// once for every front end.
#include "frame.h"

#include <cstddef>
#include <vector>

namespace monitor {

void argb_table(const Frame& f, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i)
        out[i] = 0xff000000u | uint32_t(expand6(f.dac[i][0])) << 16 | uint32_t(expand6(f.dac[i][1])) << 8 |
                 expand6(f.dac[i][2]);
}

void rgb_palette(const Frame& f, uint8_t out[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = expand6(f.dac[i][c]);
}

void scale_indices(const Frame& f, int width, int height, uint8_t* out) {
    std::vector<int> column(std::size_t(width > 0 ? width : 0));  // the source column of each output column
    for (int x = 0; x < width; ++x) column[std::size_t(x)] = int(int64_t(x) * f.width / width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = f.pixels + std::size_t(int64_t(y) * f.height / height) * f.width;
        uint8_t* dst = out + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) dst[x] = src[column[std::size_t(x)]];
    }
}

}  // namespace monitor
