// band_test.cpp: the band procedures and a whole run of the text on a
// private device in virtual time.
#include <gtest/gtest.h>

#include <cstring>

#include "device.h"
#include "guest.h"
#include "fixed.h"
#include "scroller.h"
#include "services.h"

namespace {

uint8_t& pixel(int16_t x, int16_t y) { return VideoMemory[screen_offset(x, y)]; }

class Band : public ::testing::Test {
protected:
    void SetUp() override {
        guest::attach_private(device::Clock::virtual_time);
        set_video_mode(ModeGraphics);
        FontAddress = rom_font_8x8();
    }
};

// A font with one drawn shape, code 1: row k holds only bit 7 - k, a
// diagonal from the top left, so column j is set in band row j alone.
uint8_t DiagonalFont[256 * 8];

TEST_F(Band, GlyphColumnTakesTheMaskedBitOfEachRow) {
    for (uint8_t k = 0; k < 8; ++k) DiagonalFont[8 * 1 + k] = uint8_t(0x80 >> k);
    FontAddress = DiagonalFont;
    for (uint8_t j = 0; j < 8; ++j) {
        draw_glyph_column(1, j);
        for (uint8_t k = 0; k < BandRows; ++k)
            EXPECT_EQ(pixel(EntryColumn, int16_t(BandTop + k)), k == j ? GlyphColour : BackColour)
                << "glyph column " << int(j) << ", band row " << int(k);
    }
}

TEST_F(Band, SpaceDrawsBlackOverWhite) {
    for (uint8_t j = 0; j < 8; ++j) {
        for (uint8_t k = 0; k < BandRows; ++k) pixel(EntryColumn, int16_t(BandTop + k)) = GlyphColour;
        draw_glyph_column(' ', j);
        for (uint8_t k = 0; k < BandRows; ++k)
            EXPECT_EQ(pixel(EntryColumn, int16_t(BandTop + k)), BackColour) << "column " << int(j);
    }
}

TEST_F(Band, ShiftMovesEveryBandPixelOneLeftAndKeepsColumn319) {
    // Distinct values in the band, a marker just above and below it.
    for (int16_t x = 0; x < 320; ++x) {
        pixel(x, BandTop - 1) = 77;
        pixel(x, BandTop + BandRows) = 77;
        for (uint8_t k = 0; k < BandRows; ++k) pixel(x, int16_t(BandTop + k)) = uint8_t(x + 40 * k);
    }
    shift_band_left();
    for (uint8_t k = 0; k < BandRows; ++k) {
        const int16_t y = int16_t(BandTop + k);
        for (int16_t x = 0; x < 319; ++x) ASSERT_EQ(pixel(x, y), uint8_t(x + 1 + 40 * k)) << x << "," << y;
        EXPECT_EQ(pixel(319, y), uint8_t(319 + 40 * k)) << "column 319 keeps its value, row " << y;
    }
    for (int16_t x = 0; x < 320; ++x) {
        ASSERT_EQ(pixel(x, BandTop - 1), 77);
        ASSERT_EQ(pixel(x, BandTop + BandRows), 77);
    }
}

TEST(Text, IsTheLineThenFortyTwoSpaces) {
    ASSERT_EQ(ScrollText[0], 125);
    EXPECT_NE(ScrollText[83], ' ') << "the line ends at character 83";
    for (int i = 84; i <= 125; ++i) EXPECT_EQ(ScrollText[i], ' ') << "character " << i;
}

TEST(Text, EveryCharacterHasAShapeThatKeepsItsGap) {
    // Each character but the space has ink, and none touches column 7 or,
    // except descenders, row 7: neighbours stay apart in the band.
    const uint8_t* font = rom_font_8x8();
    for (int i = 1; i <= ScrollText[0]; ++i) {
        const uint8_t c = ScrollText[i];
        const uint8_t* shape = font + 8 * c;
        uint8_t ink = 0;
        for (int k = 0; k < 8; ++k) ink |= shape[k];
        EXPECT_EQ(ink == 0, c == ' ') << "'" << char(c) << "'";
        EXPECT_EQ(ink & 0x01, 0) << "'" << char(c) << "' touches column 7";
        if (!std::strchr("gjpqy", c)) {
            EXPECT_EQ(shape[7], 0) << "'" << char(c) << "' touches row 7";
        }
    }
}

TEST_F(Band, WholeTextWritesOnlyTheBandAndLeavesItBlack) {
    // Everything outside the band, past the visible screen too, holds a
    // marker that a stray write would change, even a write of black.
    for (uint32_t offset = 0; offset < 65536; ++offset) VideoMemory[offset] = 77;
    for (int16_t y = BandTop; y < BandTop + BandRows; ++y)
        for (int16_t x = 0; x < 320; ++x) pixel(x, y) = BackColour;
    scroll_text();
    for (uint32_t offset = 0; offset < 65536; ++offset) {
        const bool band = offset >= 320u * BandTop && offset < 320u * (BandTop + BandRows);
        ASSERT_EQ(VideoMemory[offset], band ? BackColour : 77) << "offset " << offset;
    }
}

}  // namespace
