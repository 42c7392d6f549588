// reveal.cpp: the card drawn item by item, then coloured.
//
// The decoder goes straight from the run-length code onto the screen and
// never looks at rows: it stops once the screen offset is past 64000, so the
// item after the last pixel (the palette marker, a literal) is written at
// offset 64000, out of sight, and the palette follows where it stopped.
#include "reveal.h"

#include "fixed.h"
#include "services.h"

void item_pause() { counted_loop(50, LoopBody::empty); }

void long_pause() { counted_loop(65000, LoopBody::push_pop_24); }

uint16_t reveal_picture(const uint8_t* file, uint32_t size) {
    uint16_t s = PictureCodeStart, d = 0;  // source and screen offsets
    for (;;) {
        if (s >= size) return s;
        item_pause();
        uint8_t b = file[s];
        s = wrap16(s + 1);
        if (b >= 0xc0) {  // a run: count in the low six bits, then the value
            if (s >= size) return s;
            uint8_t count = b & 0x3f;
            uint8_t value = file[s];
            s = wrap16(s + 1);
            for (uint8_t i = 0; i < count; ++i) VideoMemory[wrap16(d + i)] = value;
            d = wrap16(d + count);
        } else {  // a literal: one pixel
            VideoMemory[d] = b;
            d = wrap16(d + 1);
        }
        if (d > ScreenWidth * ScreenHeight) return s;
    }
}

void apply_picture_palette(const uint8_t* file, uint32_t size, uint16_t offset) {
    dac_write_index(0);
    for (uint16_t i = 0; i < 768; ++i) {
        uint16_t at = wrap16(offset + i);
        if (at >= size) return;  // the file ends here
        dac_write_data(file[at] >> 2);
    }
}
