// colours.cpp: the DAC's colours in 8 bits, once for every view.
#include "colours.h"

#include "screen.h"

namespace device {

void dac_pixels(const uint8_t dac[256][3], const PixelLayout& layout, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i)
        out[i] = uint32_t(expand6(dac[i][0])) << layout.r_shift | uint32_t(expand6(dac[i][1])) << layout.g_shift |
                 uint32_t(expand6(dac[i][2])) << layout.b_shift | layout.opaque;
}

void dac_rgb(const uint8_t dac[256][3], uint8_t out[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out[i][c] = expand6(dac[i][c]);
}

}  // namespace device
