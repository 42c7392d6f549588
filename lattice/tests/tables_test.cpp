// tables_test.cpp: the lattice's wave tables, palette, depth term and dot
// positions, checked against worked values.
#include <gtest/gtest.h>

#include <cstring>

#include "device.h"
#include "guest.h"
#include "engine.h"

namespace {

// A private device, its display memory all 0.
device::Block* fresh_device() {
    // The static block is attached once, on the first call, and every later call shares it. Only
    // the display memory is cleared each time; the DAC keeps what an earlier test loaded.
    static device::Block* block = guest::attach_private(device::Clock::virtual_time);
    std::memset(block->vram, 0, sizeof block->vram);
    return block;
}

struct Entry {
    int16_t index;
    int8_t value;
};

// The later entries pin the wrap to a signed byte: entry 270 is 270 * -1 = -270, and -270 + 256 =
// -14; entry 450 is 450 - 512 = -62. Entries 5 and 6 pin the rounding, 0.44 to 0 and 0.63 to 1.
TEST(LatticeWaveA, SampleEntries) {
    start_lattice(LatticeVariant::A);
    // clang-format off
    const Entry cases[] = {
        {0, 0},     {1, 0},     {5, 0},     {6, 1},     {9, 1},     {10, 2},    {11, 2},
        {8, 1},     {90, 90},   {127, 101}, {180, 0},   {200, -68}, {217, 125}, // n = -131
        {270, -14}, {300, -4},  {450, -62}, {545, -47}, {700, 17},  {704, 62},  {708, 109},
        {1400, 124}, {2880, 0},
    };
    // clang-format on
    for (const Entry& c : cases) EXPECT_EQ(WaveTable[c.index], c.value) << "entry " << c.index;
}

// For frames from 1 on, -8 is the lowest index dot_position forms, in wave(z + x) at x = z = -4,
// so the loop covers every negative index the passes use.
TEST(LatticeWaveA, BelowZeroMirrorsAbove) {
    start_lattice(LatticeVariant::A);
    for (int16_t i = 1; i <= 8; ++i) EXPECT_EQ(wave(-i), WaveTable[i]) << "index " << -i;
    EXPECT_EQ(wave(-8), 1);
}

TEST(LatticeWaveB, SampleEntries) {
    start_lattice(LatticeVariant::B);
    // Holds entries 1 to 20, hence the i - 1 below. Entry 0 is left out because variant B's build
    // does not write it.
    const int8_t first20[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7};
    for (int16_t i = 1; i <= 20; ++i) EXPECT_EQ(WaveTable[i], first20[i - 1]) << "entry " << i;
    // The flat top starts where 20 * sin reaches 19.5: entry 78 is 19.56 and rounds to 20, entry
    // 77 is 19.49 and rounds to 19.
    for (int16_t i = 78; i <= 102; ++i) EXPECT_EQ(WaveTable[i], 20) << "entry " << i;
    for (int16_t i = 258; i <= 282; ++i) EXPECT_EQ(WaveTable[i], -20) << "entry " << i;
    EXPECT_EQ(WaveTable[77], 19);
    EXPECT_EQ(WaveTable[180], 0);
    EXPECT_EQ(WaveTable[182], -1);
    EXPECT_EQ(WaveTable[358], -1);
    EXPECT_EQ(WaveTable[360], 0);
}

TEST(LatticeWaveB, RepeatsEveryTurnWithinTwenty) {
    start_lattice(LatticeVariant::B);
    for (int i = 1; i < WaveTableSize; ++i) {
        ASSERT_LE(std::abs(WaveTable[i]), 20) << "entry " << i;
        // Keeps the compared index inside the table; the last pair is 2520 and 2880.
        if (i + 360 < WaveTableSize) {
            ASSERT_EQ(WaveTable[i + 360], WaveTable[i]) << "entry " << i;
        }
    }
}

// At frame 270 the entry is -20, which as an unsigned byte is 256 - 20 = 236. The lattice
// therefore grows there instead of turning inside out.
TEST(LatticeWaveB, NegativeWaveActsAsLargeScale) {
    start_lattice(LatticeVariant::B);
    const struct {
        int16_t t;
        uint8_t scale;
    } cases[] = {
        {1, 0}, {2, 1}, {90, 20}, {180, 0}, {182, 255}, {270, 236}, {358, 255}, {360, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pulse_scale(c.t), c.scale) << "frame " << c.t;
}

// The cases sit on both sides of the joints between bands, where a wrong offset or rounding shows
// first. Entry 130 is i = 2 of the third band: green 3 / 2 + 31 = 32, blue 32 - 4 / 4 = 31.
TEST(LatticePalette, TellingEntries) {
    device::Block* b = fresh_device();
    load_lattice_palette();
    const struct {
        int index;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 0},      {1, 1, 0, 0},      {63, 63, 0, 0},    {64, 63, 0, 0},    {65, 63, 1, 1},
        {122, 63, 29, 29}, {127, 63, 32, 32}, {128, 63, 31, 32}, {130, 63, 32, 31}, {191, 63, 63, 16},
        {192, 63, 63, 16}, {195, 60, 60, 15}, {202, 53, 53, 14}, {255, 0, 0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b->dac[c.index][0], c.r) << "entry " << c.index;
        EXPECT_EQ(b->dac[c.index][1], c.g) << "entry " << c.index;
        EXPECT_EQ(b->dac[c.index][2], c.b) << "entry " << c.index;
    }
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_LE(b->dac[i][k], 63) << "entry " << i;
}

TEST(LatticeDepth, TruncatesTowardZeroWithUnsignedScale) {
    // Needed for the depth base 5 and reference 1, which make the divisor 4. The scale it sets is
    // replaced in each case: scale 1, c -3, z 2 gives -3 * 3 = -9, and -9 / 4 is -2.
    start_lattice(LatticeVariant::A);
    // clang-format off
    const struct { uint8_t scale; int16_t c, z, result; } cases[] = {
        {1, -1, 4, 0},   // product -1
        {1, -3, 2, -2},  // product -9, not -3
        {4, 4, -4, 36},  // variant A: exactly c * (5 - z)
        {4, -4, -4, -36},
        {4, 1, 4, 1},
        {20, 4, -4, 180},
        {255, 1, 4, 63},    // -1 read as 255
        {255, 4, -4, 2295}, // the largest product, 9180
        {255, -4, -4, -2295},
    };
    // clang-format on
    for (const auto& c : cases) {
        LatticeScale = c.scale;
        EXPECT_EQ(depth_scaled(c.c, c.z), c.result) << "scale " << int(c.scale) << ", c " << c.c << ", z " << c.z;
    }
}

// Each worked dot: its position, and its offset holding the colour after a
// pass over the whole lattice.
TEST(LatticeDots, WorkedDots) {
    // clang-format off
    const struct { LatticeVariant v; int16_t t, x, y, z, sx, sy; uint16_t offset; } cases[] = {
        {LatticeVariant::A, 90, 4, -4, -4, 307, 60, 19507},   // row 60, column 307
        {LatticeVariant::A, 700, 4, 4, 4, 321, 181, 58241},   // past the right edge: row 182, column 1
        {LatticeVariant::B, 1, 4, 4, -4, 160, 100, 32160},    // scale 0: the centre
        {LatticeVariant::B, 1, -4, -4, -4, 160, 100, 32160},
        {LatticeVariant::B, 2, -3, 0, 2, 158, 100, 32158},    // product -9 gives -2
        {LatticeVariant::B, 2, -1, 0, 4, 160, 100, 32160},    // product -1 gives 0
        {LatticeVariant::B, 90, 4, 4, -4, 340, 280, 24404},   // row 76, column 84
        {LatticeVariant::B, 90, -4, -4, -4, -20, -80, 39916}, // row 124, column 236
        {LatticeVariant::B, 182, 1, 0, 4, 223, 100, 32223},   // scale 255
        {LatticeVariant::B, 182, 4, 4, -4, 2455, 2395, 47959}, // row 149, column 279
    };
    // clang-format on
    for (const auto& c : cases) {
        // Cases switch variants, so each rebuilds the table first. pulse_scale reads that table,
        // and start_lattice resets the scale to 4, so the scale line must follow it.
        start_lattice(c.v);
        if (c.v == LatticeVariant::B) LatticeScale = pulse_scale(c.t);
        DotPosition dot = dot_position(c.t, c.x, c.y, c.z);
        EXPECT_EQ(dot.x, c.sx) << "frame " << c.t << " dot " << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(dot.y, c.sy) << "frame " << c.t << " dot " << c.x << "," << c.y << "," << c.z;
        // Cleared for each case, so a 77 found below comes from this pass and not from the case
        // before.
        device::Block* b = fresh_device();
        draw_lattice(c.t, 77);
        // Offsets are 320 * y + x modulo 65536: dot (340, 280) gives 89940 - 65536 = 24404.
        EXPECT_EQ(b->vram[c.offset], 77) << "frame " << c.t << " offset " << c.offset;
    }
}

// Entry 1 is 20 * sin(1 deg) = 0.35, rounded to 0, so every depth term vanishes and all dots fall
// on (160, 100), offset 100 * 320 + 160 = 32160.
TEST(LatticeDots, ScaleZeroPutsEveryDotOnTheCentre) {
    start_lattice(LatticeVariant::B);
    LatticeScale = pulse_scale(1);
    device::Block* b = fresh_device();
    draw_lattice(1, 202);
    // Runs past the 64000 visible bytes to the end of the 64 KB, so a stray dot below the picture
    // fails too.
    for (int offset = 0; offset < 65536; ++offset)
        ASSERT_EQ(b->vram[offset], offset == 32160 ? 202 : 0) << "offset " << offset;
}

}  // namespace
