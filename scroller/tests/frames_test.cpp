// frames_test.cpp: KORVALIN.002 run in virtual time, frame by frame. One
// frame is one retrace; the band must move one column per frame and stand
// still for the retraces of each 150 ms halt.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device.h"
#include "scroller.h"
#include "services.h"
#include "testkit.h"

namespace {

constexpr int Columns = 8 * TextLength;  // 1000
using BandPicture = std::array<std::array<uint8_t, 320>, BandRows>;

// Halts follow the generator of the run-time: seed 0, seed = seed *
// 134775813 + 1, value (seed div 65536) mod 2; character i halts on a 1.
std::vector<int> halting_characters() {
    std::vector<int> halts;
    uint32_t seed = 0;
    for (int i = 1; i <= TextLength; ++i) {
        seed = seed * 134775813u + 1u;
        if ((seed >> 16) % 2 == 1) halts.push_back(i);
    }
    return halts;
}

// A halt starts at a retrace start; the frames it spans are the retrace
// starts within the next 150 ms.
constexpr int HaltFrames = int(HaltMs * device::TicksPerMs / device::TicksPerRetrace);

// Pixel column n (1..1000) of the text: glyph column (n - 1) % 8 of
// character (n - 1) / 8 + 1, band row k.
uint8_t text_column(int n, int k) {
    const uint8_t c = ScrollText[1 + (n - 1) / 8];
    return (rom_font_8x8()[8 * c + k] & (0x80 >> ((n - 1) % 8))) ? GlyphColour : BackColour;
}

// Black before the text arrives and past its end.
uint8_t column_or_black(int n, int k) { return n >= 1 && n <= Columns ? text_column(n, k) : BackColour; }

// The band as shown once column n has been drawn at x = 319: column n - 319
// + x at x, black where the text has not reached yet.
BandPicture band_after_column(int n) {
    BandPicture b{};
    for (int k = 0; k < BandRows; ++k)
        for (int x = 0; x < 320; ++x) b[k][x] = column_or_black(n - 319 + x, k);
    return b;
}

// The band during the halt after column n: moved on by one, and column
// 319 still holding column n because nothing new is drawn yet.
BandPicture band_in_halt_after_column(int n) {
    BandPicture b = band_after_column(n + 1);
    for (int k = 0; k < BandRows; ++k) b[k][319] = text_column(n, k);
    return b;
}

struct Recording {
    testkit::Run run;
    std::vector<BandPicture> bands;  // of every mode 13h frame, in order
    int first_graphics = -1;         // frame number of the first one
    int frames_written_outside_band = 0;
};

const Recording& recording() {
    static const Recording r = [] {
        Recording rec;
        rec.run = testkit::run_frames("KORVALIN.002", "scroller_frames");
        for (size_t f = 0; f < rec.run.frames; ++f) {
            const testkit::Image im = rec.run.frame(f);
            if (!im.graphics()) continue;
            if (rec.first_graphics < 0) rec.first_graphics = int(f);
            BandPicture b;
            for (int k = 0; k < BandRows; ++k)
                for (int x = 0; x < 320; ++x) b[k][x] = im.at(x, BandTop + k);
            rec.bands.push_back(b);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x)
                    if ((y < BandTop || y >= BandTop + BandRows) && im.at(x, y) != 0) {
                        ++rec.frames_written_outside_band;
                        y = 200;
                        break;
                    }
        }
        return rec;
    }();
    return r;
}

// Where two bands first differ, as "x,row: got a, want b".
std::string first_difference(const BandPicture& got, const BandPicture& want) {
    for (int k = 0; k < BandRows; ++k)
        for (int x = 0; x < 320; ++x)
            if (got[k][x] != want[k][x])
                return "x " + std::to_string(x) + ", row " + std::to_string(BandTop + k) + ": got " +
                       std::to_string(got[k][x]) + ", want " + std::to_string(want[k][x]);
    return "";
}

TEST(ScrollerHalts, FreshGeneratorHaltsAfterTheseCharacters) {
    const std::vector<int> halts = halting_characters();
    ASSERT_EQ(halts.size(), 58u);
    EXPECT_EQ(std::vector<int>(halts.begin(), halts.begin() + 8), (std::vector<int>{3, 6, 7, 8, 9, 16, 17, 18}));
    EXPECT_EQ(std::vector<int>(halts.end() - 2, halts.end()), (std::vector<int>{124, 125}));
    EXPECT_EQ(HaltFrames, 10);  // 150 ms is 10.5 retraces of 14.268 ms
}

TEST(ScrollerFrames, RunEndsWellAndOnlyTheBandIsEverDrawn) {
    const Recording& r = recording();
    ASSERT_EQ(r.run.status, 0) << r.run.stderr_text;
    ASSERT_FALSE(r.bands.empty());
    EXPECT_EQ(r.frames_written_outside_band, 0);
}

TEST(ScrollerFrames, FirstFrameShowsOnlyColumn319) {
    const BandPicture& first = recording().bands.front();
    bool lit_319 = false;
    for (int k = 0; k < BandRows; ++k)
        for (int x = 0; x < 320; ++x) {
            if (x < 319) {
                ASSERT_EQ(first[k][x], BackColour) << "x " << x << ", row " << BandTop + k;
            }
            lit_319 = lit_319 || first[k][319] == GlyphColour;
        }
    EXPECT_TRUE(lit_319) << "'G' starts with a lit column";
}

TEST(ScrollerFrames, BandMovesOneColumnPerFrameAndStandsStillInHalts) {
    const Recording& r = recording();
    const std::vector<int> halts = halting_characters();
    size_t f = 0, next_halt = 0;
    for (int n = 1; n <= Columns; ++n) {
        ASSERT_LT(f, r.bands.size()) << "frames ran out at column " << n;
        const std::string d = first_difference(r.bands[f], band_after_column(n));
        ASSERT_EQ(d, "") << "frame " << r.first_graphics + int(f) << ", column " << n;
        ++f;
        if (n % 8 == 0 && next_halt < halts.size() && halts[next_halt] == n / 8) {
            ++next_halt;
            const BandPicture held = band_in_halt_after_column(n);
            for (int h = 0; h < HaltFrames; ++h, ++f) {
                ASSERT_LT(f, r.bands.size());
                ASSERT_EQ(first_difference(r.bands[f], held), "")
                    << "frame " << r.first_graphics + int(f) << ", halt frame " << h << " after character " << n / 8;
            }
        }
    }
    EXPECT_EQ(f, r.bands.size()) << "mode 13h frames after the last column";
    EXPECT_EQ(r.bands.size(), size_t(Columns + HaltFrames * halts.size()));
}

TEST(ScrollerFrames, FirstFortyCharactersFillTheScreenAtColumn320) {
    // Column 320 reaches x = 0 with "GLENDARIK presents: Trovelindamarquesk. "
    // on screen; halts after characters 1..39 came before it.
    const Recording& r = recording();
    int halts_before = 0;
    for (int i : halting_characters()) halts_before += i < 40;
    const testkit::Image frame = r.run.frame(size_t(r.first_graphics + 319 + HaltFrames * halts_before));
    EXPECT_EQ(testkit::compare_golden(frame, "scroller_presents"), "");
}

TEST(ScrollerFrames, BandIsBlackWhenThePartEnds) {
    EXPECT_EQ(first_difference(recording().bands.back(), BandPicture{}), "");
}

}  // namespace
