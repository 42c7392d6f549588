// png_write_test.cpp: the page's PNG writer read back by libpng: the same
// indices, palette and pHYs, for pictures that take each of its copies
// (runs, the row above, repeats far back) and for noise, which takes none.
#include <gtest/gtest.h>

#include <cstdio>

#include "png_io.h"
#include "png_write.h"
#include "testkit.h"

namespace {

struct Case {
    const char* name;
    int width, height;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    uint8_t (*pixel)(int x, int y);
    web::Phys phys;
};

uint32_t noise(int x, int y) {
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    // The product is cut to 32 bits before the shift, which keeps its top 8: a value from 0 to
    // 255, the same on each run.
    return (v ^ (v >> 13)) * 2246822519u >> 24;
}

// The first row of flat goes out as literals 0 (the filter) and 7, then copies of 258 and 61 at
// distance 1. The stripes repeat every 251 pixels along a row, which neither the byte before nor
// the row above offers. one_pixel makes two bytes of row data, too few for the three-byte hash,
// and its 255 takes a 9-bit code.
const Case Cases[] = {
    {"flat", 320, 200, [](int, int) -> uint8_t { return 7; }, {6, 5}},
    {"noise", 320, 200, [](int x, int y) -> uint8_t { return uint8_t(noise(x, y)); }, {6, 5}},
    {"noise_in_5x6_blocks", 1600, 1200, [](int x, int y) -> uint8_t { return uint8_t(noise(x / 5, y / 6)); }, {}},
    {"stripes_far_apart", 640, 400, [](int x, int y) -> uint8_t { return uint8_t((x * 37 + y / 40) % 251); }, {6, 5}},
    {"one_pixel", 1, 1, [](int, int) -> uint8_t { return 255; }, {}},
};

TEST(PagePng, ReadsBackAsWritten) {
    uint8_t palette[256][3];
    // The channels run differently, so swapped ones would show; i * 7 wraps at 256, as 37 * 7 =
    // 259 gives 3.
    for (int i = 0; i < 256; ++i) palette[i][0] = uint8_t(i), palette[i][1] = uint8_t(255 - i), palette[i][2] = uint8_t(i * 7);
    std::string dir = testkit::scratch_dir("png");
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) pixels[size_t(y) * size_t(c.width) + size_t(x)] = c.pixel(x, y);
        std::vector<uint8_t> png = web::indexed_png(c.width, c.height, pixels.data(), palette, c.phys);
        std::string path = dir + "/" + c.name + ".png";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(fwrite(png.data(), 1, png.size(), f), png.size());
        // Closed before the read, so that buffered bytes have reached the file.
        fclose(f);
        monitor::PngImage back;
        std::string error;
        ASSERT_TRUE(monitor::read_png(path, &back, &error)) << error;
        EXPECT_TRUE(back.indexed);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.pixels == pixels) << "the indices differ";
        EXPECT_TRUE(back.palette == std::vector<uint8_t>(&palette[0][0], &palette[0][0] + 768));
        EXPECT_EQ(back.phys_x, c.phys.across);
        EXPECT_EQ(back.phys_y, c.phys.down);
    }
}

}  // namespace
