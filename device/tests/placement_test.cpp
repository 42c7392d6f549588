// placement_test.cpp: the screen's rectangle and whole blocks in a window.
#include <gtest/gtest.h>

#include <string>

#include "placement.h"

// --scale integer: window size -> factors -> the picture and its aspect.
TEST(Placement, IntegerFactorsComeNearestTo4To3AndAreTheLargestOfThose) {
    struct Case {
        int w, h;          // the window
        int src_w, src_h;  // the screen
        int kx, ky;
        double aspect;  // of the picture
    } cases[] = {
        {640, 480, 320, 200, 2, 2, 1.6},       // 640x400: 2x3 (640x600) would be 1.07, further off
        {700, 525, 320, 200, 2, 2, 1.6},       // 640x400, the nearest there is
        {1000, 750, 320, 200, 3, 3, 1.6},      // 960x600: 20 % wide; 2x3 (640x600) is 25 % narrow
        {1280, 960, 320, 200, 3, 4, 1.2},      // 960x800
        {1920, 1080, 320, 200, 4, 5, 1.28},    // 1280x1000
        {1600, 1200, 320, 200, 5, 6, 4 / 3.},  // 1600x1200: exact 5x6 blocks
        {2560, 1440, 320, 200, 5, 6, 4 / 3.},  // 1600x1200 exact, not 6x7 (1920x1400, 1.37)
        {3840, 2160, 320, 200, 5, 6, 4 / 3.},  // 1600x1200 exact, not 8x10 (2560x2000, 1.28)
        {700, 1000, 320, 200, 2, 2, 1.6},      // width-bound: 640x400 (2x3 would be 1.07)
        {320, 240, 320, 200, 1, 1, 1.6},       // the smallest window
        {300, 150, 320, 200, 1, 1, 1.6},       // smaller than the screen: still 1x1
        {1280, 960, 640, 400, 2, 2, 1.6},      // the text screen: 1280x800
        {1600, 1200, 640, 400, 2, 2, 1.6},     // 1280x800 (2x3, 1280x1200, is 1.07)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        device::Factors f = device::integer_factors(c.src_w, c.src_h, c.w, c.h);
        EXPECT_EQ(f.kx, c.kx);
        EXPECT_EQ(f.ky, c.ky);
        EXPECT_NEAR(double(c.src_w * f.kx) / (c.src_h * f.ky), c.aspect, 0.005);
        device::Placement p = device::place(device::Scale::integer, c.src_w, c.src_h, c.w, c.h);
        EXPECT_EQ(p.rect.w, c.src_w * c.kx);
        EXPECT_EQ(p.rect.h, c.src_h * c.ky);
    }
}
