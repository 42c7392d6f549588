// The point cloud: its model, projection and angles, then its frames as the
// host records them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "cloud.h"
#include "fixed.h"
#include "part_testing.h"

using vector_frames::part_run;
using vector_frames::rotate_whole;

namespace {

int16_t frame_angle(int f) { return vector_frames::equal_angle(f, CloudAngleStep); }

// The screen holding only frame f's dots, plotted afresh.
const uint8_t* fresh_dots(int f) {
    static uint8_t screen[65536];
    std::memset(screen, 0, sizeof screen);
    const int16_t a = frame_angle(f);
    for (const Vertex& v : CloudModelList) {
        const ScreenPoint p = project_cloud_point(rotate_point(v, RotationAngles{a, a, a}));
        screen[screen_offset(p.x, p.y)] = DotColour;
    }
    return screen;
}

TEST(CloudModel, BuiltByItsRule) {
    struct Case {
        int position;
        Vertex v;
    };
    const Case cases[] = {
        {0, {-60, -60, -60}},  {1, {-60, -20, -60}}, {5, {-60, -60, -20}}, {25, {-20, -60, -60}},
        {31, {-10, -10, -10}}, {62, {20, 20, 20}},   {93, {50, 50, 50}},   {123, {100, 60, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudModelList[c.position], c.v) << "position " << c.position;
    // The surface: a coordinate of -60 or 100. The inner block: all three in -10, 20, 50.
    std::set<std::tuple<int, int, int>> distinct;
    int surface = 0, inner = 0;
    auto on_surface = [](int c) { return c == -60 || c == 100; };
    auto inner_value = [](int c) { return c == -10 || c == 20 || c == 50; };
    for (const Vertex& v : CloudModelList) {
        distinct.insert({v.x, v.y, v.z});
        surface += on_surface(v.x) || on_surface(v.y) || on_surface(v.z);
        inner += inner_value(v.x) && inner_value(v.y) && inner_value(v.z);
    }
    EXPECT_EQ(surface, 97);
    EXPECT_EQ(inner, 27);
    EXPECT_EQ(distinct.size(), 124u);
    EXPECT_EQ(distinct.count({100, 100, 100}), 0u);
}

TEST(CloudProjection, HalvesFlooringAndTruncates) {
    struct Case {
        Vertex v;
        ScreenPoint p;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 0}, {160, 100}}, {{3, 3, 0}, {160, 100}}, {{-1, -1, 0}, {160, 100}}, {{-3, -3, 0}, {159, 99}},
        {{-60, -60, -60}, {134, 74}}, {{18, 18, 18}, {168, 108}}, {{96, 58, 96}, {203, 126}},
        {{-126, -21, 71}, {104, 91}}, // frame 28's flung vertex
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(project_cloud_point(c.v), c.p) << c.v.x << ", " << c.v.y << ", " << c.v.z;
}

TEST(CloudModel, WrappedOperandsFlingSomeOuterDots) {
    std::set<int> flung_points;
    int frames_with_flung = 0;
    for (int f = 1; f <= 1000; ++f) {
        const int16_t a = frame_angle(f);
        bool any = false;
        for (int k = 0; k < CloudPoints; ++k) {
            const Vertex& v = CloudModelList[k];
            if (project_cloud_point(rotate_point(v, {a, a, a})) != project_cloud_point(rotate_whole(v, a))) {
                flung_points.insert(k);
                any = true;
                EXPECT_TRUE(v.x == 100 || v.y == 100 || v.z == 100) << "point " << k;
            }
        }
        frames_with_flung += any;
    }
    EXPECT_EQ(flung_points.size(), 19u);
    EXPECT_EQ(frames_with_flung, 644);
    EXPECT_EQ(project_cloud_point(rotate_whole(CloudModelList[123], 55)), (ScreenPoint{210, 127}));
}

// ---- The recorded run --------------------------------------------------
//
// The host names its files from the first retrace it takes, retrace 1:
// file k holds the screen at the start of retrace k + 1. The part's first
// wait returns at retrace 1 (file 0, still black); it then plots frame 1,
// which retrace 2 shows: frame f (from 1) is file f. The last frame, 1000,
// is plotted after retrace 1000 and the part switches to text mode before
// the next one, so no file shows it: 1000 files, frames 1..999.
constexpr size_t FirstFrameFile = 1;
constexpr int Frames = 1000;
constexpr int RecordedFrames = Frames - 1;

testkit::Image cloud_frame(int f) { return part_run("KORVALIN.004").frame(FirstFrameFile + f - 1); }

TEST(CloudRun, PlaysAThousandFramesAndEnds) {
    const testkit::Run& run = part_run("KORVALIN.004");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.frames, size_t(Frames)) << "one retrace a frame, and none after the last";
    const testkit::Image before = run.frame(FirstFrameFile - 1);
    ASSERT_TRUE(before.graphics());
    EXPECT_EQ(vector_frames::count_colour(before, 0), 64000) << "nothing is shown before frame 1";
}

TEST(CloudRun, FirstFrameAndTheFlungVertex) {
    const testkit::Image first = cloud_frame(1);
    for (auto [x, y] : {std::pair{134, 74}, {168, 108}, {203, 126}})
        EXPECT_EQ(first.at(x, y), DotColour) << x << ", " << y;
    EXPECT_EQ(first.at(160, 100), 0) << "the erase of the all-zero list shows nothing";
    const testkit::Rgb6 c = testkit::dac6(first, DotColour);
    EXPECT_EQ(c.r, 63);
    EXPECT_EQ(c.g, 55);
    EXPECT_EQ(c.b, 31);
    const testkit::Image frame28 = cloud_frame(28);
    EXPECT_EQ(frame28.at(104, 91), DotColour);
    EXPECT_EQ(frame28.at(210, 127), 0) << "where whole operands would have put it";
}

TEST(CloudRun, EveryFrameHoldsOnlyItsDotsWithinBounds) {
    vector_frames::Box run_box;
    for (int f = 1; f <= RecordedFrames; ++f) {
        const testkit::Image frame = cloud_frame(f);
        ASSERT_EQ(vector_frames::differences(frame, fresh_dots(f)), "") << "frame " << f;
        run_box.add_nonzero(frame);
    }
    EXPECT_EQ(run_box, (vector_frames::Box{96, 227, 34, 165}));  // reached on every side
}

TEST(CloudRun, Golden) {
    for (int f : {1, 28, 256, 512, 999})
        EXPECT_EQ(testkit::compare_golden(cloud_frame(f), "cloud_frame" + std::to_string(f)), "");
}

}  // namespace
