// scroller.h: the scroller part's storage and procedures.
//
// One line of white text, eight pixels high, enters at the right edge of
// rows 96..103 one pixel column per retrace and moves left; after each
// character the generator decides on a 150 ms halt.
#pragma once

#include <array>
#include <cstdint>

#include "services.h"

inline constexpr uint8_t TextLength = 125;
inline constexpr int16_t BandTop = 96;  // band row k is screen row 96 + k
inline constexpr uint8_t BandRows = 8;
inline constexpr int16_t EntryColumn = ScreenWidth - 1;  // where each new column is drawn
inline constexpr uint8_t GlyphColour = 15;               // white in the default palette
inline constexpr uint8_t BackColour = 0;                 // black
inline constexpr uint16_t HaltMs = 150;

extern const std::array<uint8_t, 1 + TextLength> ScrollText;  // length byte, then the characters
extern const uint8_t ColumnMasks[8];                          // entry j selects glyph column j
extern const uint8_t* FontAddress;                            // rom_font_8x8, taken once

void draw_glyph_column(uint8_t c, uint8_t j);
void shift_band_left();
void scroll_text();
