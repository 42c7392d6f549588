// png_write.h: an 8-bit indexed PNG in memory for the page, which has no
// libpng: the chunks the native host's libpng writes (IHDR, PLTE, pHYs
// when asked, IDAT, IEND), rows unfiltered. The deflate is a small LZ77
// with the fixed codes: runs and the row above, the screen's usual
// repeats, cost a few bits.
#pragma once

#include <cstdint>
#include <vector>

namespace web {

// pHYs: pixels a unit across and down; 0 and 0 writes none.
struct Phys {
    uint32_t across = 0, down = 0;
};

std::vector<uint8_t> indexed_png(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3],
                                 Phys phys);

}  // namespace web
