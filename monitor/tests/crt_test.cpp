// The CRT look (device/crt.h) as the painter draws it: golden pictures of
// the card and the cube at two sizes, and the properties a fault would
// break: black stays black, sharp's rectangle, one beam a row where the
// row is, wider when brighter, and about sharp's brightness. The video's
// CRT look: BT.709's levels, and redrawn in part as it would be whole.
#include <gtest/gtest.h>
#include <random>

#include "crt_yuv.h"
#include "tools.h"

namespace {

using monitor::Scale;
using monitor_test::painted;

testkit::RgbImage rgb_of(const std::vector<uint32_t>& pixels, int w, int h) {
    testkit::RgbImage out{w, h, {}};
    for (uint32_t p : pixels) out.rgb.insert(out.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return out;
}

double mean(const std::vector<uint32_t>& pixels) {
    double sum = 0;
    for (uint32_t p : pixels) sum += (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff);
    return sum / double(pixels.size()) / 3;
}

// A mode 13h frame of colour 1 (6-bit r, g, b) where `lit` says, black elsewhere.
template <typename Lit>
monitor::Frame frame(uint8_t r, uint8_t g, uint8_t b, Lit lit) {
    monitor::Frame f;
    f.mode = 0x13;
    f.width = monitor::GraphicsWidth;
    f.height = monitor::GraphicsHeight;
    f.dac[1][0] = r, f.dac[1][1] = g, f.dac[1][2] = b;
    f.dac[2][0] = 63;  // in the DAC, not on screen
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels[y * f.width + x] = lit(x, y) ? 1 : 0;
    return f;
}

const std::pair<int, int> Sizes[] = {{640, 480}, {1280, 960}, {2560, 1920}, {1000, 750}, {900, 500}, {321, 241}};

monitor::Frame show_frame(const char* part, size_t n) {
    testkit::Run r = testkit::run_frames(part, "frames");
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_GT(r.frames, n);
    return r.frames > n ? monitor_test::frame_of(r.frame(n)) : monitor::Frame{};
}

TEST(Crt, GoldenPicturesOfTheCardAndTheCube) {
    const struct {
        const char* name;
        monitor::Frame frame;
    } frames[] = {{"card", show_frame("KORVALIN.001", 585)}, {"cube", show_frame("KORVALIN.005", 1200)}};
    for (const auto& f : frames)
        for (auto [w, h] : {std::pair{640, 480}, {1024, 768}}) {
            std::string name = std::string("crt_") + f.name + "_" + std::to_string(w) + "x" + std::to_string(h);
            EXPECT_EQ(testkit::compare_golden(rgb_of(painted(f.frame, Scale::crt, w, h), w, h), name), "");
        }
}

TEST(Crt, BlackStaysBlackAndWhiteFillsSharpsRectangleOnly) {
    monitor::Frame black = frame(0, 0, 0, [](int, int) { return true; });
    monitor::Frame white = frame(63, 63, 63, [](int, int) { return true; });
    for (auto [w, h] : Sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint32_t> dark = painted(black, Scale::crt, w, h), lit = painted(white, Scale::crt, w, h);
        EXPECT_EQ(std::count(dark.begin(), dark.end(), 0u), w * h);
        monitor::Rect r = monitor::place(Scale::sharp, 320, 200, w, h).rect;
        EXPECT_EQ(monitor::place(Scale::crt, 320, 200, w, h).rect, r);
        EXPECT_LE(std::abs(r.w * 3 - r.h * 4), 4) << "4:3";
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool inside = x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
                uint32_t p = lit[size_t(y) * w + x];
                wrong += inside ? (p >> 16 & 0xff) == 0 || (p >> 8 & 0xff) == 0 || (p & 0xff) == 0 : p != 0;
            }
        EXPECT_EQ(wrong, 0) << "white lights every pixel of the rectangle, nothing outside";
    }
}

// One lit source row: in each column one run of lit rows, brightest at
// the row's centre, falling off on both sides; a dim row's beam narrower.
TEST(Crt, OneLitRowIsOneBeamCentredOnItsPlaceWiderWhenBrighter) {
    for (auto [w, h] : Sizes) {
        monitor::Rect r = monitor::place(Scale::crt, 320, 200, w, h).rect;
        for (int row : {0, 57, 100, 199}) {
            int widths[2] = {};
            for (int level : {63, 24}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " row " + std::to_string(row) + " level " +
                             std::to_string(level));
                uint8_t l = uint8_t(level);
                monitor::Frame f = frame(l, l, l, [&](int, int y) { return y == row; });
                std::vector<uint32_t> out = painted(f, Scale::crt, w, h);
                int x = r.x + r.w / 2;
                std::vector<int> column;  // the green channel down the middle column
                for (int y = 0; y < h; ++y) column.push_back(int(out[size_t(y) * w + x] >> 8 & 0xff));
                int first = int(std::find_if(column.begin(), column.end(), [](int v) { return v > 0; }) - column.begin());
                int end = first;
                while (end < h && column[size_t(end)] > 0) ++end;
                ASSERT_LT(first, h) << "lit";
                EXPECT_EQ(std::count_if(column.begin() + end, column.end(), [](int v) { return v > 0; }), 0)
                    << "one run";
                // The peak (the middle of its plateau where the beam is clipped) and the beam's mass at the row's centre.
                int top = *std::max_element(column.begin(), column.end());
                int peak = int(std::find(column.begin(), column.end(), top) - column.begin());
                int peak_end = int(column.rend() - std::find(column.rbegin(), column.rend(), top));
                double mass = 0, moment = 0;
                for (int y = first; y < end; ++y) mass += column[size_t(y)], moment += double(y) * column[size_t(y)];
                double centre = r.y + (row + 0.5) * r.h / 200 - 0.5;  // the row's centre in pixel positions
                EXPECT_LE(std::abs((peak + peak_end - 1) / 2.0 - centre), 1.0) << "peak " << peak << ".." << peak_end;
                EXPECT_LE(std::abs(moment / mass - centre), 0.75) << "centre " << centre;
                EXPECT_LE(end - first, int(2.0 * r.h / 200) + 2) << "within a row's pitch of its centre";
                for (int y = first + 1; y < end; ++y)
                    if (y <= peak) EXPECT_GE(column[size_t(y)], column[size_t(y - 1)]) << y;
                    else EXPECT_LE(column[size_t(y)], column[size_t(y - 1)]) << y;
                int half = 0;
                for (int v : column) half += 2 * v >= top;
                widths[level == 63 ? 0 : 1] = half;
            }
            if (r.h >= 4 * 200) EXPECT_GT(widths[0], widths[1]) << w << "x" << h << " row " << row << ": wider when brighter";
        }
    }
}

TEST(Crt, AboutAsBrightAsSharpOnTheCard) {
    monitor::Frame card = show_frame("KORVALIN.001", 585);
    for (auto [w, h] : Sizes) {
        double sharp = mean(painted(card, Scale::sharp, w, h)), crt = mean(painted(card, Scale::crt, w, h));
        EXPECT_NEAR(crt / sharp, 1.0, 0.15) << w << "x" << h << ": crt " << crt << ", sharp " << sharp;
    }
}

// YUV 4:2:0 planes of a w x h video.
struct Planes {
    std::vector<uint8_t> y, u, v;
    int stride[3];
    uint8_t* data[3];
    Planes(int w, int h) : y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()), stride{w, w / 2, w / 2} {
        data[0] = y.data(), data[1] = u.data(), data[2] = v.data();
    }
    bool operator==(const Planes& o) const { return y == o.y && u == o.u && v == o.v; }
};

TEST(Crt, TheVideosLookIsBt709AndRedrawnInPartAsWhole) {
    const int w = 1600, h = 1200;
    {
        Planes white(w, h), black(w, h);
        monitor::CrtYuv(w, h).convert(frame(63, 63, 63, [](int, int) { return true; }), white.data, white.stride);
        monitor::CrtYuv(w, h).convert(frame(0, 0, 0, [](int, int) { return true; }), black.data, black.stride);
        EXPECT_EQ(std::count(black.y.begin(), black.y.end(), 16), w * h) << "black is Y 16";
        EXPECT_EQ(std::count(black.u.begin(), black.u.end(), 128) + std::count(black.v.begin(), black.v.end(), 128),
                  w * h / 2);
        EXPECT_EQ(*std::max_element(white.y.begin(), white.y.end()), 235) << "full white is Y 235";
    }
    // A few dots moving a frame, a colour changing, the text screen: each
    // frame's planes as a fresh conversion gives them.
    std::mt19937 random(5);
    monitor::Frame f = frame(40, 20, 63, [](int x, int y) { return (x ^ y) % 5 == 0; });
    monitor::CrtYuv running(w, h);
    Planes kept(w, h);
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step == 4) f.dac[1][1] = 50;
        else if (step == 8) f.mode = 0x03, f.width = monitor::TextWidth, f.height = monitor::TextHeight;
        else
            for (int i = 0; i < 6; ++i) f.pixels[random() % size_t(f.width * f.height)] = uint8_t(random() % 3);
        bool changed = running.convert(f, kept.data, kept.stride);
        EXPECT_TRUE(changed);
        Planes fresh(w, h);
        monitor::CrtYuv(w, h).convert(f, fresh.data, fresh.stride);
        EXPECT_TRUE(kept == fresh);
    }
    EXPECT_FALSE(running.convert(f, kept.data, kept.stride)) << "the same screen again costs nothing";
}

}  // namespace
