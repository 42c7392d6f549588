// text_screen.cpp: the empty text screen with its blinking cursor.
#include <cstring>

#include "screen.h"

namespace device {

void text_screen(uint64_t retrace, uint8_t* pixels) {
    memset(pixels, 0, TextWidth * TextHeight);
    if (!cursor_on(retrace)) return;
    for (int y = 14; y < 16; ++y) memset(pixels + y * TextWidth, 7, 8);  // light grey, rows 14-15
}

}  // namespace device
