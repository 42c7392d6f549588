// The wire cube: its projection, line rule and angles, then its frames as
// the host records them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "cube.h"
#include "device.h"
#include "guest.h"
#include "part_testing.h"
#include "services.h"

using vector_frames::part_run;

namespace {

int16_t frame_angle(int f) { return vector_frames::equal_angle(f, CubeAngleStep); }

using Pixels = std::set<std::pair<int, int>>;

// A private screen for the drawing procedures, all colour 0.
uint8_t* clear_screen() {
    if (!guest::current()) guest::attach_private(device::Clock::virtual_time);
    std::memset(VideoMemory, 0, 65536);
    return VideoMemory;
}

Pixels lit(const uint8_t* screen) {
    Pixels out;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (screen[y * 320 + x] != 0) out.insert({x, y});
    return out;
}

// The screen holding only frame f's edges, drawn afresh.
const uint8_t* fresh_edges(int f) {
    const int16_t a = frame_angle(f);
    VertexList<2 * CubeEdges> ends{};
    rotate_vertices(CubeModelList, RotationAngles{a, a, a}, ends);
    uint8_t* screen = clear_screen();
    draw_edges(ends, EdgeColour);
    return screen;
}

TEST(CubeProjection, Points) {
    struct Case {
        Vertex v;
        ScreenPoint p;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 0}, {160, 105}}, {{30, 30, 30}, {196, 141}}, {{-30, -30, -30}, {111, 56}},
        {{-1, 0, 0}, {159, 105}}, // truncated toward zero: -1.43 gives -1
        {{1, 0, 199}, {160, 105}},
        {{-30, -30, 25}, {123, 68}}, {{29, -30, 28}, {195, 69}}, // frame 1, edge 0
        {{-30, -30, -31}, {111, 56}}, {{-30, -30, 27}, {123, 68}}, // frame 1, edge 8
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(project_cube_point(c.v), c.p) << c.v.x << ", " << c.v.y << ", " << c.v.z;
}

TEST(CubeLine, PlotsByItsDirectionRule) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}}, // not the same pixels backwards
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {2, 5, 2, 1, {{2, 5}, {2, 4}, {2, 3}, {2, 2}, {2, 1}}},
        {3, 3, 3, 3, {{3, 3}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const uint8_t* screen = clear_screen();
        draw_line(c.x1, c.y1, c.x2, c.y2, 9);
        EXPECT_EQ(lit(screen), Pixels(c.pixels.begin(), c.pixels.end()))
            << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
    }
}

TEST(CubeEdges, FirstFrameEdgesZeroAndEight) {
    VertexList<2 * CubeEdges> ends{};
    rotate_vertices(CubeModelList, RotationAngles{1, 1, 1}, ends);
    EXPECT_EQ(ends[0], (Vertex{-30, -30, 25}));
    EXPECT_EQ(ends[1], (Vertex{29, -30, 28}));
    EXPECT_EQ(ends[16], (Vertex{-30, -30, -31}));
    EXPECT_EQ(ends[17], (Vertex{-30, -30, 27}));
}

TEST(CubeEdges, NoOperandEverWraps) {
    for (int f = 1; f <= 205; ++f)
        for (const Vertex& v : CubeModelList)
            ASSERT_EQ(rotate_point(v, {frame_angle(f), frame_angle(f), frame_angle(f)}),
                      vector_frames::rotate_whole(v, frame_angle(f)))
                << "frame " << f;
}

// ---- The recorded run --------------------------------------------------
//
// The host names its files from the first retrace it takes, retrace 1:
// file k holds the screen at the start of retrace k + 1. Frame f (from 1) is
// drawn after the part's waits 2f - 1 and 2f, which return at retraces 2f - 1
// and 2f; retraces 2f + 1 and 2f + 2 show it, files 2f and 2f + 1. Files 0
// and 1 are black. The last frame, 1000, is drawn after retrace 2000 and the
// part switches to text mode before the next one, so no file shows it: 2000
// files, frames 1..999.
constexpr int Frames = 1000;
constexpr int RecordedFrames = Frames - 1;

testkit::Image cube_frame(int f, int which = 0) { return part_run("KORVALIN.005").frame(size_t(2 * f + which)); }

TEST(CubeRun, PlaysAThousandFramesAndEnds) {
    const testkit::Run& run = part_run("KORVALIN.005");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.frames, size_t(2 * Frames)) << "two retraces a frame, and none after the last";
    for (size_t file : {0, 1}) {
        const testkit::Image before = run.frame(file);
        ASSERT_TRUE(before.graphics());
        EXPECT_EQ(vector_frames::count_colour(before, 0), 64000) << "file " << file;
    }
}

TEST(CubeRun, FirstFrameEdgesInWhite) {
    const testkit::Image first = cube_frame(1);
    for (auto [x, y] : {std::pair{123, 68}, {195, 69}, {111, 56}})
        EXPECT_EQ(first.at(x, y), EdgeColour) << x << ", " << y;
    EXPECT_EQ(first.at(160, 105), 0) << "the erase of the all-zero list shows nothing";
    const testkit::Rgb6 c = testkit::dac6(first, EdgeColour);
    EXPECT_EQ(c.r, 63);
    EXPECT_EQ(c.g, 63);
    EXPECT_EQ(c.b, 63);
}

TEST(CubeRun, EveryFrameHoldsOnlyItsEdgesWithinBounds) {
    vector_frames::Box run_box;
    for (int f = 1; f <= RecordedFrames; ++f) {
        const uint8_t* expected = fresh_edges(f);
        for (int which : {0, 1}) {
            const testkit::Image frame = cube_frame(f, which);
            ASSERT_EQ(vector_frames::differences(frame, expected), "") << "frame " << f << ", file " << which;
            run_box.add_nonzero(frame);
        }
    }
    EXPECT_EQ(run_box, (vector_frames::Box{82, 236, 24, 183}));  // reached on every side
}

TEST(CubeRun, Golden) {
    for (int f : {1, 100, 205, 206, 999})
        EXPECT_EQ(testkit::compare_golden(cube_frame(f), "cube_frame" + std::to_string(f)), "");
}

}  // namespace
