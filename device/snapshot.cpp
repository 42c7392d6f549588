// snapshot.cpp: the screen at the start of a retrace, from the block.
#include "snapshot.h"

#include <cstring>

namespace device {

Screen& Screen::operator=(const Screen& from) {
    // memcpy must not be given overlapping buffers, as a self-copy would.
    if (this == &from) return *this;
    mode = from.mode;
    width = from.width;
    height = from.height;
    memcpy(dac, from.dac, sizeof dac);
    memcpy(owner, from.owner, sizeof owner);
    // A size that is not positive copies no pixels, and the copy below is capped at the buffer.
    // Pixels past n keep what they held.
    size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    memcpy(pixels, from.pixels, n < sizeof pixels ? n : sizeof pixels);
    return *this;
}

void snapshot(const Block* b, uint64_t retrace, Screen* out) {
    out->mode = b->mode == ModeGraphics ? ModeGraphics : ModeText;
    memcpy(out->dac, b->dac, sizeof out->dac);
    // Keeps the low six bits, the range expand6 needs to fill eight bits without overflow.
    for (auto& entry : out->dac)
        for (uint8_t& c : entry) c &= 63;
    memcpy(out->owner, b->owner, sizeof out->owner);
    // Terminated before the loop, which would run past the array if the block's name had no zero.
    out->owner[sizeof out->owner - 1] = 0;
    // Bytes above 127 are replaced whether char is signed or not: they compare below space or
    // above '~'.
    for (char* c = out->owner; *c; ++c)
        if (*c <= ' ' || *c > '~' || *c == '/') *c = '_';
    if (out->mode == ModeGraphics) {
        out->width = ScreenWidth;
        out->height = ScreenHeight;
        memcpy(out->pixels, b->vram, ScreenWidth * ScreenHeight);
        return;
    }
    out->width = TextWidth;
    out->height = TextHeight;
    text_screen(retrace, out->pixels);
}

}  // namespace device
