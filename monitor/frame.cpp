// frame.cpp: the 6-to-8-bit palette expansion, done once for every front end.
#include "frame.h"

namespace monitor {

void argb_table(const Frame& f, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i)
        out[i] = 0xff000000u | uint32_t(expand6(f.dac[i][0])) << 16 | uint32_t(expand6(f.dac[i][1])) << 8 |
                 expand6(f.dac[i][2]);
}

}  // namespace monitor
