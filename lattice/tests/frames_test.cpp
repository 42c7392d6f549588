// frames_test.cpp: the two lattice parts run in virtual time, frame by frame.
//
// Nothing but the 25 ms delays moves the clock, so every retrace falls inside
// the delay of one frame t and shows its draw pass, complete, over whatever
// the erase passes before it left behind. Each test runs its part once.
#include <gtest/gtest.h>

#include <vector>

#include "device.h"
#include "engine.h"
#include "fixed.h"
#include "testkit.h"

namespace {

constexpr int VisibleBytes = 64000;

// The host writes retrace 1, the first after the start, as file 0.
int16_t frame_shown_by_file(size_t n) {
    uint64_t retrace_start = (n + 1) * device::TicksPerRetrace;
    return int16_t(retrace_start / (25 * device::TicksPerMs) + 1);  // inside the delay of frame t
}

size_t first_file_showing(int16_t t) {
    size_t n = 0;
    while (frame_shown_by_file(n) < t) ++n;
    return n;
}

// The visible pixels of frame t's draw pass: all 648 dots off the middle layer.
std::vector<bool> pass_pixels(int16_t t) {
    std::vector<bool> lit(VisibleBytes, false);
    int dots = 0;
    for (int16_t x = -4; x <= 4; ++x)
        for (int16_t y = -4; y <= 4; ++y)
            for (int16_t z = -4; z <= 4; ++z) {
                if (z == 0) continue;
                DotPosition dot = dot_position(t, x, y, z);
                uint16_t offset = screen_offset(dot.x, dot.y);
                if (offset < VisibleBytes) lit[offset] = true;
                ++dots;
            }
    EXPECT_EQ(dots, 648);
    return lit;
}

// The palette both parts load, as a frame carries it.
void expect_lattice_palette(const testkit::Image& image) {
    const struct {
        int index;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 0}, {1, 1, 0, 0}, {122, 63, 29, 29}, {128, 63, 31, 32}, {202, 53, 53, 14}, {255, 0, 0, 3},
    };
    for (const auto& c : cases) {
        testkit::Rgb6 rgb = testkit::dac6(image, c.index);
        EXPECT_EQ(rgb.r, c.r) << "entry " << c.index;
        EXPECT_EQ(rgb.g, c.g) << "entry " << c.index;
        EXPECT_EQ(rgb.b, c.b) << "entry " << c.index;
    }
}

struct Golden {
    int16_t t;
    const char* name;
};

void expect_golden_frames(const testkit::Run& run, const std::vector<Golden>& cases) {
    for (const Golden& c : cases) EXPECT_EQ(testkit::compare_golden(run.frame(first_file_showing(c.t)), c.name), "");
}

// Runs the part: it ends with 0 after `frames` frames of 25 ms, one file
// for each retrace start within them.
testkit::Run play(const char* program, const char* name, int16_t frames) {
    testkit::Run run = testkit::run_frames(program, name);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.frames, frames * 25 * device::TicksPerMs / device::TicksPerRetrace);
    return run;
}

// File n holds `screen` in the lattice palette.
void expect_screen(const testkit::Run& run, size_t n, const std::vector<uint8_t>& screen) {
    testkit::Image image = run.frame(n);
    ASSERT_TRUE(image.graphics()) << "file " << n;
    expect_lattice_palette(image);
    for (int p = 0; p < VisibleBytes; ++p)
        ASSERT_EQ(image.pixels[p], screen[p])
            << "file " << n << " (frame " << frame_shown_by_file(n) << "), row " << p / 320 << ", column " << p % 320;
}

// 700 frames, 1226 files. Each shows the draw pass in 122, every pixel an
// earlier pass touched in 1 and the rest still 0.
TEST(LatticeFramesA, DrawPassOverTrailOfEveryEarlierDot) {
    testkit::Run run = play("KORVALIN.006", "lattice_a", 700);
    ASSERT_FALSE(HasFailure());
    start_lattice(LatticeVariant::A);
    std::vector<uint8_t> screen(VisibleBytes, 0);
    for (size_t n = 0; n < run.frames; ++n) {
        int16_t t = frame_shown_by_file(n);
        for (uint8_t& pixel : screen)
            if (pixel == 122) pixel = 1;  // the erase passes since the last file
        for (int16_t skipped = n ? frame_shown_by_file(n - 1) + 1 : 1; skipped < t; ++skipped) {
            std::vector<bool> lit = pass_pixels(skipped);
            for (int p = 0; p < VisibleBytes; ++p)
                if (lit[p]) screen[p] = 1;
        }
        std::vector<bool> lit = pass_pixels(t);
        for (int p = 0; p < VisibleBytes; ++p)
            if (lit[p]) screen[p] = 122;
        expect_screen(run, n, screen);
        if (HasFatalFailure()) return;
    }
    expect_golden_frames(
        run, {{1, "lattice_a_t001"}, {90, "lattice_a_t090"}, {400, "lattice_a_t400"}, {700, "lattice_a_t700"}});
}

// 360 frames, 630 files. Each shows the draw pass in 202 on a screen the
// erase passes left all 0.
TEST(LatticeFramesB, DrawPassOnCleanScreen) {
    testkit::Run run = play("KORVALIN.007", "lattice_b", 360);
    ASSERT_FALSE(HasFailure());
    start_lattice(LatticeVariant::B);
    for (size_t n = 0; n < run.frames; ++n) {
        LatticeScale = pulse_scale(frame_shown_by_file(n));
        std::vector<bool> lit = pass_pixels(frame_shown_by_file(n));
        std::vector<uint8_t> screen(VisibleBytes, 0);
        for (int p = 0; p < VisibleBytes; ++p)
            if (lit[p]) screen[p] = 202;
        expect_screen(run, n, screen);
        if (HasFatalFailure()) return;
    }
    expect_golden_frames(
        run, {{90, "lattice_b_t090"}, {150, "lattice_b_t150"}, {182, "lattice_b_t182"}, {270, "lattice_b_t270"}});
}

}  // namespace
