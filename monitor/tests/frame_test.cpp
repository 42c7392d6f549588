// The frame helpers every front end shares: block scaling and screenshots.
#include <gtest/gtest.h>

#include "frontend.h"
#include "png_io.h"
#include "testkit.h"

namespace {

// A screen whose every pixel differs from its neighbours: index (x + 3y) mod 256.
std::unique_ptr<monitor::Frame> pattern(int width, int height) {
    auto f = std::make_unique<monitor::Frame>();
    f->width = width;
    f->height = height;
    // The width alone picks the mode: 320 makes a 13h frame, any other width a text screen in mode
    // 03h.
    f->mode = width == 320 ? 0x13 : 0x03;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f->pixels[y * width + x] = uint8_t(x + 3 * y);
    // Every value stays within the DAC's 0 to 63, and red with green differs for all 256 entries,
    // so no two indices share a colour.
    for (int i = 0; i < 256; ++i) f->dac[i][0] = uint8_t(i % 64), f->dac[i][1] = uint8_t(i / 4), f->dac[i][2] = 63;
    snprintf(f->owner, sizeof f->owner, "KORVALIN.009");
    f->number = 12;
    return f;
}

TEST(ScaleIndices, WholeMultiplesGiveExactBlocks) {
    auto f = pattern(320, 200);
    struct Case {
        int width, height, bx, by;
    } cases[] = {
        {320, 200, 1, 1},
        {1280, 800, 4, 4},
        {1600, 1200, 5, 6},
        {640, 600, 2, 3},
    };
    std::vector<uint8_t> out;
    for (const Case& c : cases) {
        out.assign(size_t(c.width) * c.height, 0);
        monitor::scale_indices(*f, c.width, c.height, out.data());
        int wrong = 0;
        // Each output pixel is traced back to its source by whole division: at 1600x1200, with 5x6
        // blocks, pixel (7, 13) must hold source pixel (1, 2), index 1 + 3 * 2 = 7.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += out[size_t(y) * c.width + x] != f->pixels[(y / c.by) * 320 + x / c.bx];
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    }
}

TEST(Screenshot, IsTheRawScreenWithItsAspectAndA1600x1200CopyInBlocks) {
    std::string dir = testkit::scratch_dir("shots");
    for (int width : {320, 640}) {
        auto f = pattern(width, width * 5 / 8);
        std::string paths, error;
        ASSERT_TRUE(monitor::save_screenshot(*f, dir, &paths, &error)) << error;
        // Both paths come back in one string joined by " and ", five characters, so the split
        // holds only while the directory's own name lacks that text.
        std::string raw = paths.substr(0, paths.find(" and ")), big = paths.substr(paths.find(" and ") + 5);
        EXPECT_EQ(raw.rfind(dir + "/KORVALIN.009-", 0), 0u) << raw;
        monitor::PngImage png;
        ASSERT_TRUE(monitor::read_png(raw, &png, &error)) << error;
        // These are densities, so the larger one across means narrower pixels: 320 * 5 to 200 * 6
        // is 1600 to 1200, or 4:3.
        EXPECT_EQ(png.phys_x * 5, png.phys_y * 6) << "pixels 5 wide to 6 tall";
        testkit::Image a = testkit::load_png(raw), b = testkit::load_png(big);
        ASSERT_EQ(a.width, width);
        EXPECT_EQ(a.pixels, std::vector<uint8_t>(f->pixels, f->pixels + width * a.height));
        // Entry 200's green was set to 200 / 4 = 50 in six bits; the file holds it widened to
        // eight.
        EXPECT_EQ(a.palette[200 * 3 + 1], monitor::expand6(50));
        ASSERT_EQ(b.width, 1600);
        ASSERT_EQ(b.height, 1200);
        EXPECT_EQ(b.palette, a.palette);
        int wrong = 0;  // mode 13h: exact 5x6 blocks; the text screen: every pixel from its own place
        // At width 640 a source column covers two and a half pixels, so x = 0 to 2 read column 0,
        // and 3 and 4 read column 1.
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 1600; ++x) wrong += b.at(x, y) != a.at(x * width / 1600, y * a.height / 1200);
        EXPECT_EQ(wrong, 0);
    }
    std::string paths, error;
    EXPECT_FALSE(monitor::save_screenshot(*pattern(320, 200), dir + "/no/such", &paths, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
