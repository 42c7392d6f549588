// scroller.cpp: the text, the column masks and the band procedures.
#include "scroller.h"

#include "fixed.h"
#include "services.h"

namespace {

// The length byte, then the characters; the parameter's type holds the text
// to exactly TextLength characters.
consteval std::array<uint8_t, 1 + TextLength> length_prefixed(const char (&text)[TextLength + 1]) {
    std::array<uint8_t, 1 + TextLength> s{TextLength};
    for (uint8_t i = 0; i < TextLength; ++i) s[1 + i] = uint8_t(text[i]);
    return s;
}

}  // namespace

// 83 characters of text, then 42 spaces that carry it off the screen.
const std::array<uint8_t, 1 + TextLength> ScrollText =
    length_prefixed("GLENDARIK presents: Trovelindamarquesk. This is 100% bugfixed version.Register NOW!"
                    "                                          ");
const uint8_t ColumnMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint8_t* FontAddress = nullptr;

// Column j of character c's shape at x = 319, band row k from glyph row k.
void draw_glyph_column(uint8_t c, uint8_t j) {
    const uint8_t* shape = FontAddress + 8 * c;
    for (uint8_t k = 0; k < BandRows; ++k)
        VideoMemory[screen_offset(EntryColumn, int16_t(BandTop + k))] =
            (shape[k] & ColumnMasks[j]) != 0 ? GlyphColour : BackColour;
}

// Row by row, x = 0..318 ascending: each pixel takes its right neighbour's
// value. Column 319 keeps its own; column 0's is lost.
void shift_band_left() {
    for (uint8_t k = 0; k < BandRows; ++k)
        for (int16_t x = 0; x < EntryColumn; ++x)
            VideoMemory[screen_offset(x, int16_t(BandTop + k))] =
                VideoMemory[screen_offset(int16_t(x + 1), int16_t(BandTop + k))];
}

// Eight columns a character, each drawn, shown at the next retrace and moved
// on; then a halt of 0 or 150 ms, after the last character too.
void scroll_text() {
    for (uint8_t i = 1; i <= ScrollText[0]; ++i) {
        const uint8_t c = ScrollText[i];
        for (uint8_t j = 0; j < 8; ++j) {
            draw_glyph_column(c, j);
            wait_vertical_retrace();
            shift_band_left();
        }
        delay_ms(uint16_t(random_below(2) * HaltMs));
    }
}
