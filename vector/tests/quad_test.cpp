// The filled quad: its projection and fill rules, then its frames as the
// host records them.
#include <gtest/gtest.h>

#include <cstring>

#include "part_testing.h"
#include "quad.h"

using vector_frames::part_run;

namespace {

// The angles of frame n (from 0): y and z cycle in 86 frames, x in 256.
RotationAngles frame_angles(int n) {
    return RotationAngles{int16_t(4 * (n % 256)), int16_t(12 * (n % 86)), int16_t(12 * (n % 86))};
}

// The buffer holding only frame n's square, filled afresh.
const uint8_t* fresh_square(int n) {
    VertexList<4> corners{};
    rotate_vertices(QuadModelList, frame_angles(n), corners);
    std::memset(OffscreenBuffer, 0, sizeof OffscreenBuffer);
    draw_quad(corners, SquareColour);
    return OffscreenBuffer;
}

void expect_rows(const uint8_t* screen, int top, int bottom, const char* what) {
    for (int y = 0; y < 200; ++y) {
        bool any = false;
        for (int x = 0; x < 320; ++x) any = any || screen[y * 320 + x] != 0;
        EXPECT_EQ(any, y >= top && y <= bottom) << what << ", row " << y;
    }
}

TEST(QuadProjection, Corners) {
    struct Case {
        Vertex v;
        ScreenPoint p;
    };
    // clang-format off
    const Case cases[] = {
        // Frame 0; x = -30 truncates to 120 - 39, not 120 - 40.
        {{-30, -30, 0}, {81, 21}}, {{28, -30, 0}, {156, 21}}, {{28, 28, 0}, {156, 96}}, {{-30, 28, 0}, {81, 96}},
        // Frame 1: depth changes the scale.
        {{-28, -33, 2}, {84, 17}}, {{30, -29, -3}, {159, 22}}, {{26, 30, -2}, {154, 99}}, {{-32, 25, 3}, {79, 92}},
        {{0, 0, 0}, {120, 60}}, {{57, -57, 180}, {177, 3}}, // scale exactly 1 at depth 180
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(project_corner(c.v), c.p) << c.v.x << ", " << c.v.y << ", " << c.v.z;
}

TEST(QuadFill, SpansWriteWholePairsAndNeverColumnRight) {
    struct Case {
        int16_t left, right;
        int first, last;
    };  // columns written, last < first for none
    const Case cases[] = {{10, 10, 0, -1},  {10, 11, 0, -1},  {10, 12, 10, 11},
                          {10, 13, 10, 11}, {10, 15, 10, 13}, {0, 319, 0, 317}};
    for (const Case& c : cases) {
        std::memset(OffscreenBuffer, 0, sizeof OffscreenBuffer);
        fill_span(7, c.left, c.right, 9);
        for (int x = 0; x < 320; ++x)
            EXPECT_EQ(OffscreenBuffer[7 * 320 + x], x >= c.first && x <= c.last ? 9 : 0)
                << "span " << c.left << ".." << c.right << ", column " << x;
        EXPECT_EQ(std::memchr(OffscreenBuffer + 8 * 320, 9, sizeof OffscreenBuffer - 8 * 320), nullptr);
    }
}

TEST(QuadFill, FrameZeroSquare) {
    const uint8_t* screen = fresh_square(0);
    int count = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool inside = y >= 21 && y <= 96 && x >= 81 && x <= 154;  // 156 - 81 = 75: 37 pairs
            EXPECT_EQ(screen[y * 320 + x], inside ? SquareColour : 0) << x << ", " << y;
            count += screen[y * 320 + x] == SquareColour;
        }
    EXPECT_EQ(count, 5624);
}

TEST(QuadFill, CornerRowsMeetingOnlyAtACornerStayEmpty) {
    // Frame 1: rows 17 and 99 touch the outline only at a corner.
    expect_rows(fresh_square(1), 18, 98, "frame 1");
}

TEST(QuadFill, DegenerateAndOffScreenQuadsDrawNothing) {
    struct Case {
        ScreenPoint p[4];
        const char* what;
    };
    const Case cases[] = {
        {{{10, 50}, {90, 50}, {40, 50}, {70, 50}}, "all corners on one row"},
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, "all corners at one point"},
        {{{-90, 10}, {-20, 10}, {-20, 80}, {-90, 80}}, "left of column 0"},
        {{{330, 10}, {400, 10}, {400, 80}, {330, 80}}, "right of column 319"},
        {{{10, -90}, {80, -90}, {80, -10}, {10, -10}}, "above row 0"},
        {{{10, 210}, {80, 210}, {80, 290}, {10, 290}}, "below row 199"},
    };
    for (const Case& c : cases) {
        std::memset(OffscreenBuffer, 0, sizeof OffscreenBuffer);
        fill_quad(c.p[0], c.p[1], c.p[2], c.p[3], 9);
        EXPECT_EQ(std::memchr(OffscreenBuffer, 9, sizeof OffscreenBuffer), nullptr) << c.what;
    }
}

TEST(QuadFill, ClampsToTheScreen) {
    std::memset(OffscreenBuffer, 0, sizeof OffscreenBuffer);
    fill_quad({-50, -50}, {400, -50}, {400, 5}, {-50, 5}, 9);
    expect_rows(OffscreenBuffer, 0, 5, "clamped quad");
    // Every row runs from column 0 to 319: 159 pairs, column 318 and 319 left.
    for (int x = 0; x < 320; ++x) EXPECT_EQ(OffscreenBuffer[3 * 320 + x], x <= 317 ? 9 : 0) << "column " << x;
}

TEST(QuadAngles, WrapToZeroAfter1020) {
    QuadAngles = RotationAngles{0, 0, 0};
    for (int n = 1; n <= 600; ++n) {
        advance_angles();
        const RotationAngles want = frame_angles(n);
        ASSERT_EQ(QuadAngles.x, want.x) << "frame " << n;
        ASSERT_EQ(QuadAngles.y, want.y) << "frame " << n;
        ASSERT_EQ(QuadAngles.z, want.z) << "frame " << n;
    }
}

// ---- The recorded run --------------------------------------------------
//
// The host names its files from the first retrace it takes, retrace 1:
// file k holds the screen at the start of retrace k + 1. The part's first
// wait returns at retrace 1 (file 0, still black); it then draws frame 0,
// which retrace 2 shows: frame n is file n + 1. The last frame, 499, is
// drawn after retrace 500 and the part switches to text mode before the
// next one, so no file shows it: 500 files, frames 0..498.
constexpr size_t FirstFrameFile = 1;
constexpr size_t Frames = 500;
constexpr size_t RecordedFrames = Frames - 1;

testkit::Image quad_frame(size_t n) { return part_run("KORVALIN.003").frame(FirstFrameFile + n); }

TEST(QuadRun, PlaysFiveHundredFramesAndEnds) {
    const testkit::Run& run = part_run("KORVALIN.003");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.frames, Frames) << "one retrace a frame, and none after the last";
    const testkit::Image before = run.frame(FirstFrameFile - 1);
    ASSERT_TRUE(before.graphics());
    EXPECT_EQ(vector_frames::count_colour(before, 0), 64000) << "nothing is shown before frame 0";
}

TEST(QuadRun, FrameZeroAndOne) {
    const testkit::Image first = quad_frame(0);
    EXPECT_EQ(vector_frames::count_colour(first, SquareColour), 5624);
    vector_frames::Box box;
    box.add_nonzero(first);
    EXPECT_EQ(box, (vector_frames::Box{81, 154, 21, 96}));
    const testkit::Rgb6 c = testkit::dac6(first, SquareColour);
    EXPECT_EQ(c.r, 31);
    EXPECT_EQ(c.g, 31);
    EXPECT_EQ(c.b, 63);
    vector_frames::Box second;
    second.add_nonzero(quad_frame(1));
    EXPECT_EQ(second.top, 18);
    EXPECT_EQ(second.bottom, 98);
}

TEST(QuadRun, EveryFrameHoldsOnlyItsSquareWithinBounds) {
    vector_frames::Box run_box;
    for (size_t n = 0; n < RecordedFrames; ++n) {
        const testkit::Image frame = quad_frame(n);
        ASSERT_EQ(vector_frames::differences(frame, fresh_square(int(n))), "") << "frame " << n;
        run_box.add_nonzero(frame);
    }
    // The corners stay within columns 65..176 and rows 5..113; column right
    // is never filled and a lone corner row stays empty, so the pixels keep
    // a little inside.
    EXPECT_GE(run_box.left, 65);
    EXPECT_LE(run_box.right, 176);
    EXPECT_GE(run_box.top, 5);
    EXPECT_LE(run_box.bottom, 113);
}

TEST(QuadRun, Golden) {
    for (size_t n : {0, 1, 43, 250, 498})
        EXPECT_EQ(testkit::compare_golden(quad_frame(n), "quad_frame" + std::to_string(n)), "");
}

}  // namespace
