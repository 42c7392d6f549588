// snapshot.h: the screen as a monitor sees it at the start of a retrace,
// taken from a block any guest may be writing: the host's frames and the
// page's picture both come from here.
#pragma once

#include <cstdint>

#include "device.h"

namespace device {

struct Screen {
    Screen() = default;
    // A copy takes the screen's width * height pixels, not the whole buffer
    // (a mode 13h screen is a quarter of it).
    Screen(const Screen& from) { *this = from; }
    Screen& operator=(const Screen& from);

    uint8_t mode = ModeText;
    int width = TextWidth, height = TextHeight;
    uint8_t dac[256][3] = {};                     // 6-bit components
    uint8_t pixels[TextWidth * TextHeight] = {};  // width * height indices
    char owner[64] = {};                          // printable, no '/': it names files and windows
};

// The screen at the start of `retrace`: display memory through the DAC in
// mode 13h, else the empty text screen with its blinking cursor. Each field
// of the block is read once and made sound (a mode, 6-bit components, a
// plain name).
void snapshot(const Block* b, uint64_t retrace, Screen* out);

}  // namespace device
