// The window. Without X: the integer factors, and the software painter
// against SDL's own two-pass software rendering and against itself
// redrawing everything. On a private X server: a real SDL window plays,
// and dumps of it show the frames scaled as each --scale promises, at
// several sizes and after partial updates; its keys, pause and step among
// them; and how the display is chosen when there is none.
#include <SDL.h>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "scaling.h"
#include "testkit.h"
#include "tools.h"
#include "window.h"

namespace fs = std::filesystem;
using monitor_test::frame_of;
using monitor_test::painted;
using monitor_test::quote;
using monitor_test::run;
using testkit::in_window;
using testkit::Xvfb;

namespace {

// An X window dump (xwd's format, version 7, true colour) as RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool read_xwd(const std::string& data, Picture* out) {
    auto field = [&](int i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    if (data.size() < 100 || field(1) != 7 || field(11) != 32) return false;
    uint32_t header = field(0), byte_order = field(7), line = field(12), masks[3] = {field(14), field(15), field(16)};
    size_t pixels = header + size_t(field(19)) * 12;
    out->width = int(field(4));
    out->height = int(field(5));
    if (data.size() < pixels + size_t(line) * out->height) return false;
    out->rgb.resize(size_t(out->width) * out->height * 3);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + pixels + size_t(y) * line + 4 * x;
            uint32_t v = byte_order == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                         : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            for (int c = 0; c < 3; ++c)
                out->rgb[(size_t(y) * out->width + x) * 3 + c] = uint8_t((v & masks[c]) >> __builtin_ctz(masks[c]));
        }
    return true;
}

// Where the screen lands in a window of w x h and how it gets there:
// nearest neighbour to kx x ky blocks, then linear to the rectangle.
struct Placement {
    int x, y, w, h, kx, ky;
};

Placement placement(const std::string& scale, int w, int h) {
    int rw = std::min(w, h * 4 / 3), rh = std::min(h, w * 3 / 4);
    if (scale == "sharp") return {(w - rw) / 2, (h - rh) / 2, rw, rh, (rw + 319) / 320, (rh + 199) / 200};
    if (scale == "stretch") return {(w - rw) / 2, (h - rh) / 2, rw, rh, 1, 1};
    monitor::Factors f = monitor::integer_factors(320, 200, w, h);  // integer: whole blocks, nearest 4:3
    return {(w - 320 * f.kx) / 2, (h - 200 * f.ky) / 2, 320 * f.kx, 200 * f.ky, f.kx, f.ky};
}

// Pixels that break the promise: inside the rectangle, where the linear
// step reads only one screen pixel, its colour exactly; on an edge of the
// step, a colour between those of the pixels it blends. Outside, black.
// Every `step`-th pixel each way.
int wrong_pixels(const Picture& shot, const testkit::Image& f, const Placement& p, int step) {
    int wrong = 0;
    for (int y = 0; y < shot.height; y += step)
        for (int x = 0; x < shot.width; x += step) {
            const uint8_t* got = shot.at(x, y);
            if (x < p.x || y < p.y || x >= p.x + p.w || y >= p.y + p.h) {
                wrong += got[0] || got[1] || got[2];
                continue;
            }
            // The blown-up pixels around this one's centre, as screen pixels.
            double u = (x - p.x + 0.5) * 320 * p.kx / p.w - 0.5, v = (y - p.y + 0.5) * 200 * p.ky / p.h - 0.5;
            int x0 = std::max(0, int(std::floor(u - 0.5)) / p.kx), x1 = std::min(319, int(std::ceil(u + 0.5)) / p.kx);
            int y0 = std::max(0, int(std::floor(v - 0.5)) / p.ky), y1 = std::min(199, int(std::ceil(v + 0.5)) / p.ky);
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int sy = y0; sy <= y1; ++sy)
                for (int sx = x0; sx <= x1; ++sx)
                    for (int c = 0; c < 3; ++c) {
                        int value = f.palette[f.at(sx, sy) * 3 + c];
                        lo[c] = std::min(lo[c], value);
                        hi[c] = std::max(hi[c], value);
                    }
            bool flat = lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2];
            for (int c = 0; c < 3; ++c) {
                int slack = flat ? 0 : 1;
                if (got[c] + slack < lo[c] || got[c] > hi[c] + slack) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

TEST(Window, ShowsTheFrameOfTheMomentScaledAsPromised) {
    ASSERT_TRUE(testkit::installed("Xvfb"));
    ASSERT_TRUE(testkit::installed("xwd"));
    ASSERT_TRUE(testkit::installed("xdotool"));
    testkit::Run frames = testkit::run_frames("KORVALIN.003", "frames");
    ASSERT_EQ(frames.status, 0) << frames.stderr_text;
    std::vector<testkit::Image> all;
    for (size_t i = 0; i < frames.frames; ++i) all.push_back(frames.frame(i));

    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("window");
    for (const std::string scale : {"sharp", "integer", "stretch"}) {
        SCOPED_TRACE(scale);
        std::string xwd = dir + "/" + scale + ".xwd";
        // The part plays in the window; about a second in, the window is dumped.
        auto r = in_window(x, dir, "--scale " + scale + " " + testkit::show_dir() + "/KORVALIN.003", nullptr,
                           "^Korvalin - KORVALIN.003", "sleep 1; xwd -silent -id $id >" + quote(xwd));
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        Picture shot;
        ASSERT_TRUE(read_xwd(run("cat " + quote(xwd)).text, &shot)) << "no window dump";
        EXPECT_EQ(shot.width, 640) << "3/5 of 1024x768 at 4:3 in whole steps";
        EXPECT_EQ(shot.height, 480);
        Placement p = placement(scale, shot.width, shot.height);
        // The frame on screen: the one that fits a sample of pixels best, then every pixel.
        size_t best = 0;
        int best_wrong = INT32_MAX;
        for (size_t i = 0; i < all.size(); ++i) {
            int wrong = wrong_pixels(shot, all[i], p, 5);
            if (wrong < best_wrong) best_wrong = wrong, best = i;
        }
        EXPECT_GT(best, 0u) << "a frame of the part, not the text screen before it";
        EXPECT_EQ(wrong_pixels(shot, all[best], p, 1), 0) << "frame " << best;
        EXPECT_GT(wrong_pixels(shot, all[(best + 10) % all.size()], p, 1), 100) << "another frame does not fit";
    }
}

// A frame of test pictures: every pixel unlike its neighbours, a few
// dots, and a DAC of its own.
monitor::Frame test_frame(bool text, uint32_t seed) {
    monitor::Frame f;
    f.mode = text ? 0x03 : 0x13;
    f.width = text ? monitor::TextWidth : monitor::GraphicsWidth;
    f.height = text ? monitor::TextHeight : monitor::GraphicsHeight;
    std::mt19937 random(seed);
    for (auto& entry : f.dac)
        for (auto& c : entry) c = uint8_t(random() % 64);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels[y * f.width + x] = uint8_t(y < f.height / 2 ? x ^ y : (x / 7) * 3);
    for (int i = 0; i < 40; ++i) f.pixels[random() % (f.width * f.height)] = uint8_t(random());
    return f;
}

// The window's picture as SDL's software renderer draws it in the two
// passes the window makes with a graphics card: the rule. 0xRRGGBB pixels.
std::vector<uint32_t> sdl_two_pass(const monitor::Frame& f, monitor::Scale scale, int w, int h) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(window);
    SDL_Texture* screen =
        SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
    uint32_t argb[256];
    monitor::argb_table(f, argb);
    std::vector<uint32_t> pixels(size_t(f.width) * f.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = argb[f.pixels[i]];
    SDL_UpdateTexture(screen, nullptr, pixels.data(), f.width * 4);
    monitor::Placement p = monitor::place(scale, f.width, f.height, w, h);
    SDL_Rect to = {p.rect.x, p.rect.y, p.rect.w, p.rect.h};
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Texture* blown_up = nullptr;
    if (scale == monitor::Scale::sharp) {
        blown_up =
            SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, f.width * p.kx, f.height * p.ky);
        SDL_SetTextureScaleMode(blown_up, SDL_ScaleModeLinear);
        SDL_SetTextureScaleMode(screen, SDL_ScaleModeNearest);
        SDL_SetRenderTarget(r, blown_up);
        SDL_RenderCopy(r, screen, nullptr, nullptr);
        SDL_SetRenderTarget(r, nullptr);
        SDL_RenderCopy(r, blown_up, nullptr, &to);
    } else {
        SDL_SetTextureScaleMode(screen, scale == monitor::Scale::stretch ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopy(r, screen, nullptr, &to);
    }
    SDL_RenderFlush(r);
    std::vector<uint32_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y) * w + x] =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(window->pixels) + y * window->pitch)[x] &
                0xffffff;
    if (blown_up) SDL_DestroyTexture(blown_up);
    SDL_DestroyTexture(screen);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(window);
    return out;
}

int differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

const char* name(monitor::Scale s) { return device::scale_name(s); }
constexpr monitor::Scale Scales[] = {monitor::Scale::sharp, monitor::Scale::integer, monitor::Scale::stretch};
const std::pair<int, int> Sizes[] = {{640, 480}, {1000, 750},  {700, 525}, {1280, 960}, {900, 500},
                                     {333, 777}, {1920, 1080}, {321, 241}, {320, 240}};

TEST(Window, PainterDrawsWhatSDLsTwoPassesDrawBitForBit) {
    for (bool text : {false, true})
        for (monitor::Scale scale : Scales)
            for (auto [w, h] : Sizes) {
                SCOPED_TRACE(std::string(text ? "text " : "graphics ") + name(scale) + " " + std::to_string(w) + "x" +
                             std::to_string(h));
                monitor::Frame f = test_frame(text, uint32_t(w * h));
                EXPECT_EQ(differences(painted(f, scale, w, h), sdl_two_pass(f, scale, w, h)), 0);
            }
}

TEST(Window, PainterRedrawsOnlyWhatChangedAndEndsAsAFullRedrawWould) {
    for (monitor::Scale scale : device::Scales)
        for (auto [w, h] : {std::pair{640, 480}, {1000, 750}, {900, 500}, {333, 777}}) {
            SCOPED_TRACE(std::string(name(scale)) + " " + std::to_string(w) + "x" + std::to_string(h));
            std::mt19937 random(uint32_t(w + h));
            monitor::Painter painter;
            std::vector<uint32_t> window(size_t(w) * h, 0x123456);
            std::vector<monitor::Rect> drawn;
            monitor::Frame f = test_frame(false, 1);
            monitor::Status status;
            bool owed = false;  // the paint before left its pixels to this one
            for (int step = 0; step < 40; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                bool still = step % 10 == 9;  // nothing changes
                bool dots = false;
                if (still) {
                } else if (step == 20) f = test_frame(true, 2);
                else if (step == 25) f = test_frame(false, 3);
                else if (step % 7 == 3) f.dac[f.pixels[random() % 64000]][1] ^= 1;  // one colour in use
                else if (step % 11 == 4) status = {true, uint64_t(step * 37)};      // paused
                else if (step % 11 == 6) status = {};                               // resumed
                else {
                    dots = step > 0;  // the first paint draws everything
                    for (int i = 0; i < 8; ++i) f.pixels[random() % (f.width * f.height)] = uint8_t(random());
                }
                std::vector<uint32_t> before = window;
                // Now and then a paint may draw little: more is left to the next.
                int64_t most = step % 5 == 2 ? 2000 : INT64_MAX;
                if (!painter.paint(f, status, scale, {}, window.data(), w * 4, w, h, &drawn, most)) {
                    EXPECT_TRUE(drawn.empty() && window == before) << "a paint that draws nothing";
                    owed = true;
                    continue;
                }
                if (still && !owed) {
                    EXPECT_TRUE(drawn.empty()) << "a frame like the one before costs nothing";
                }
                if (dots && !owed) {
                    int area = 0;
                    for (const monitor::Rect& r : drawn) area += r.w * r.h;
                    EXPECT_LT(area, w * h / 20) << "eight dots moved: " << drawn.size() << " rectangles";
                }
                EXPECT_EQ(differences(window, painted(f, scale, w, h, status)), 0) << "as a full redraw";
                // Every pixel that changed lies in a rectangle that goes to the display.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (window[size_t(y) * w + x] != before[size_t(y) * w + x]) {
                            ASSERT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                                    [&](const monitor::Rect& r) {
                                                        return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
                                                    }))
                                << x << "," << y;
                        }
                owed = false;
            }
        }
}

// The changed rectangles of a small screen: each case lights pixels (x, y)
// in a black 16 x 8 screen, or changes colour 0 (every pixel), and names
// the rectangles expected at tiles of 1 and of 4.
TEST(Window, ChangedTilesAreTheChangedPixelsInFewRectangles) {
    using monitor::Rect;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> lit;
        bool colour;
        std::vector<Rect> one, four;
    };
    const Case cases[] = {
        {"nothing", {}, false, {}, {}},
        {"one dot", {{5, 2}}, false, {{5, 2, 1, 1}}, {{4, 0, 4, 4}}},
        {"a run in a row", {{3, 1}, {4, 1}, {5, 1}}, false, {{3, 1, 3, 1}}, {{0, 0, 8, 4}}},
        {"a column grows down", {{7, 0}, {7, 1}, {7, 2}, {7, 6}}, false, {{7, 0, 1, 3}, {7, 6, 1, 1}},
         {{4, 0, 4, 8}}},
        {"two dots side by side in rows apart", {{1, 1}, {9, 1}, {1, 2}}, false, {{1, 1, 1, 2}, {9, 1, 1, 1}},
         {{0, 0, 4, 4}, {8, 0, 4, 4}}},
        {"a colour of every pixel", {}, true, {{0, 0, 16, 8}}, {{0, 0, 16, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> was(16 * 8, 0), now = was;
        for (auto [x, y] : c.lit) now[size_t(y) * 16 + x] = 1;
        uint32_t was_rgb[256] = {}, now_rgb[256] = {};
        if (c.colour) now_rgb[0] = 0x010203;
        for (int tile : {1, 4}) {
            std::vector<uint8_t> kept = was;
            std::vector<Rect> out;
            monitor::changed_tiles(now.data(), now_rgb, kept.data(), was_rgb, 16, 8, &out, tile);
            EXPECT_EQ(out, tile == 1 ? c.one : c.four) << "tiles of " << tile;
            EXPECT_EQ(kept, now) << "what was is now as it is";
        }
    }
}

TEST(Window, StatusLineSaysPausedAndTheFrameOverThePictureOnly) {
    monitor::Frame f = test_frame(false, 4);
    std::vector<uint32_t> plain = painted(f, monitor::Scale::sharp, 640, 480),
                          paused = painted(f, monitor::Scale::sharp, 640, 480, {true, 1234});
    monitor::StatusLine line = monitor::status_line({true, 1234}, 640, 480);
    EXPECT_EQ(line.text, "FRAME 1234 0:17.6 PAUSED");
    EXPECT_EQ(monitor::status_line({true, 4437, -1, "KORVALIN.005 · wire cube"}, 640, 480).text,
              "KORVALIN.005 - WIRE CUBE  FRAME 4437 1:03.3 1/2X PAUSED");
    EXPECT_FALSE(monitor::status_line({false, 4437, -1}, 640, 480).box.empty()) << "shown while slowed";
    EXPECT_LT(line.box.w, 640 / 3) << "small";
    EXPECT_LT(line.box.h, 480 / 20);
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            bool in_box =
                x >= line.box.x && y >= line.box.y && x < line.box.x + line.box.w && y < line.box.y + line.box.h;
            uint32_t p = paused[size_t(y) * 640 + x];
            if (!in_box) EXPECT_EQ(p, plain[size_t(y) * 640 + x]) << x << "," << y;
            else EXPECT_TRUE(p == 0 || p == 0xffffff) << "white letters on black";
            lit += in_box && p == 0xffffff;
        }
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(monitor::status_line({false, 1234}, 640, 480).box.empty()) << "nothing while playing";
}

// Plays the held test guest KORVALIN.00`n` in a window on `x` with `options`,
// then runs `steps` as in_window does. `program` (with its arguments) is
// played instead when given, the window still awaited under the guest's
// name; `hold` (KORVALIN_TEST_HOLD) is `n` unless given.
monitor_test::Output play_window(const Xvfb& x, const std::string& dir, int n, const std::string& options,
                                 const std::string& steps, std::string program = "", std::string hold = "") {
    std::string guest = "KORVALIN.00" + std::to_string(n);
    if (!fs::exists(dir + "/" + guest)) fs::copy_file(TEST_GUEST, dir + "/" + guest);
    if (program.empty()) program = "./" + guest;
    if (hold.empty()) hold = std::to_string(n);
    return in_window(x, dir, options + " " + program, hold.c_str(), "Korvalin - " + guest, steps);
}

// Resizes the window to w x h, waits `seconds` and dumps it to `path`.
std::string resize_and_dump(int w, int h, double seconds, const std::string& path) {
    return "xdotool windowsize $id " + std::to_string(w) + " " + std::to_string(h) + "; sleep " +
           std::to_string(seconds) + "; xwd -silent -id $id >" + quote(path);
}

// How far a dump is from the rule: wrong pixels, or -1 when it is no dump of w x h.
int wrong_in_dump(const std::string& path, const std::vector<uint32_t>& rule, int w, int h) {
    Picture shot;
    if (!read_xwd(run("cat " + quote(path)).text, &shot) || shot.width != w || shot.height != h) return -1;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = shot.at(x, y);
            wrong += (uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) != rule[size_t(y) * w + x];
        }
    return wrong;
}

testing::AssertionResult have_x_tools() {
    for (const char* tool : {"Xvfb", "xwd", "xdotool"})
        if (testing::AssertionResult r = testkit::installed(tool); !r) return r;
    return testing::AssertionSuccess();
}

// The still picture of test guest 8 before and after its dots move (guest 9 shows the second at once).
std::pair<monitor::Frame, monitor::Frame> still_pictures() {
    std::string dir = testkit::scratch_dir("still");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.008");
    testkit::Run r = testkit::run_frames(dir + "/KORVALIN.008", "frames");
    std::vector<testkit::Image> graphics;
    for (size_t i = 0; i < r.frames; ++i)
        if (testkit::Image f = r.frame(i); f.graphics()) graphics.push_back(f);
    if (r.status != 0 || graphics.empty()) return {};
    return {frame_of(graphics.front()), frame_of(graphics.back())};
}

// The accelerated path's tolerances (in channel levels of 255): the card
// samples linearly with weights of its own precision (llvmpipe: 8 bits,
// rounded, where the rule floors 7-bit weights once); its crt multiplies
// a linear step by the look of a flat grey, so its beams keep one width
// whatever the brightness (bright colours keep dark gaps the painter's
// fill) and its pixels' edges are not sharpened: on test guest 9's
// saturated picture, 2 to 11 levels apart on average.
constexpr int SampledLargest = 6;
constexpr double SampledMean = 0.5, CrtMean = 14, CrtBrightness = 0.1;

// The rule of each scale: SDL's two passes, or the painter's CRT look.
std::vector<uint32_t> rule(const monitor::Frame& f, monitor::Scale scale, int w, int h) {
    return scale == monitor::Scale::crt ? painted(f, scale, w, h) : sdl_two_pass(f, scale, w, h);
}

const std::pair<int, int> DumpSizes[] = {{640, 480}, {1000, 750}, {900, 500}, {500, 700}, {321, 241}};

// Test guest 9's still picture in a window at each of DumpSizes in `scale`:
// the dumps' paths, and what korvalin-pc said.
std::pair<std::vector<std::string>, monitor_test::Output> dumps_at_sizes(const Xvfb& x, const std::string& dir,
                                                                        monitor::Scale scale) {
    std::vector<std::string> dumps;
    std::string steps;
    for (auto [w, h] : DumpSizes) {
        dumps.push_back(dir + "/" + name(scale) + "-" + std::to_string(w) + ".xwd");
        steps += resize_and_dump(w, h, 0.5, dumps.back()) + "; ";
    }
    return {dumps, play_window(x, dir, 9, std::string("--scale ") + name(scale), steps)};
}

TEST(Window, EveryScaleAtEverySizeIsTheRuleExactly) {
    ASSERT_TRUE(have_x_tools());
    auto [before, after] = still_pictures();
    ASSERT_EQ(after.width, 320) << "test guest 8 played";
    Xvfb x("1920x1200x24");  // room for every size
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("sizes");
    for (monitor::Scale scale : device::Scales) {
        SCOPED_TRACE(name(scale));
        auto [dumps, r] = dumps_at_sizes(x, dir, scale);
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        for (size_t i = 0; i < dumps.size(); ++i) {
            auto [w, h] = DumpSizes[i];
            EXPECT_EQ(wrong_in_dump(dumps[i], rule(after, scale, w, h), w, h), 0) << dumps[i];
        }
    }
}

// KORVALIN_ACCELERATED=1 while it lives: the window keeps SDL's OpenGL
// renderer over Mesa's llvmpipe, the graphics card's path.
struct Accelerated {
    Accelerated() { setenv("KORVALIN_ACCELERATED", "1", 1); }
    ~Accelerated() { unsetenv("KORVALIN_ACCELERATED"); }
};

// How far a dump is from a picture, channel by channel.
struct Distance {
    bool read = false;
    int largest = 0;        // the largest difference of a channel
    double mean = 0;        // the mean difference of a channel
    double brightness = 0;  // the dump's mean over the picture's
};

Distance distance(const std::string& path, const std::vector<uint32_t>& rule, int w, int h) {
    Distance d;
    Picture shot;
    if (!read_xwd(run("cat " + quote(path)).text, &shot) || shot.width != w || shot.height != h) return d;
    d.read = true;
    double sum = 0, dump = 0, picture = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int want = int(rule[size_t(y) * w + x] >> (16 - 8 * c) & 0xff), got = shot.at(x, y)[c];
                d.largest = std::max(d.largest, std::abs(got - want));
                sum += std::abs(got - want), dump += got, picture += want;
            }
    d.mean = sum / (3.0 * w * h);
    d.brightness = picture > 0 ? dump / picture : 1;
    return d;
}

// The graphics card's path, under llvmpipe: integer exactly the rule;
// sharp and stretch within a few levels of it where the card's linear
// sampling weighs with its own precision; crt near the painter's look.
TEST(Window, TheAcceleratedPathDrawsEachScaleNearTheRule) {
    ASSERT_TRUE(have_x_tools());
    auto [before, after] = still_pictures();
    ASSERT_EQ(after.width, 320) << "test guest 8 played";
    Xvfb x("1920x1200x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("accelerated");
    Accelerated accelerated;
    for (monitor::Scale scale : device::Scales) {
        SCOPED_TRACE(name(scale));
        auto [dumps, r] = dumps_at_sizes(x, dir, scale);
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        EXPECT_EQ(r.text.find("no accelerated renderer"), std::string::npos) << r.text;
        for (size_t i = 0; i < dumps.size(); ++i) {
            auto [w, h] = DumpSizes[i];
            Distance d = distance(dumps[i], rule(after, scale, w, h), w, h);
            ASSERT_TRUE(d.read) << dumps[i];
            if (scale == monitor::Scale::integer) EXPECT_EQ(d.largest, 0) << dumps[i];
            else if (scale != monitor::Scale::crt) {
                EXPECT_LE(d.largest, SampledLargest) << dumps[i];
                EXPECT_LE(d.mean, SampledMean) << dumps[i];
            } else {
                EXPECT_LE(d.mean, CrtMean) << dumps[i];
                EXPECT_NEAR(d.brightness, 1.0, CrtBrightness) << dumps[i];
                // Where the look is strong (scanlines at full strength from 4 pixels a row), it is there.
                Distance from_sharp = distance(dumps[i], rule(after, monitor::Scale::sharp, w, h), w, h);
                if (h >= 700) EXPECT_LT(d.mean, from_sharp.mean) << dumps[i] << ": nearer the look than sharp";
            }
        }
    }
}

TEST(Window, AFrameWhereOnlyAFewDotsMovedLooksExactlyAsAFullRedraw) {
    ASSERT_TRUE(have_x_tools());
    auto [before, after] = still_pictures();
    ASSERT_EQ(after.width, 320) << "test guest 8 played";
    Xvfb x("1920x1200x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("partial");
    // Through memory the X server shares, and through SDL's window surface.
    for (bool surface : {false, true})
    for (monitor::Scale scale : Scales) {
        SCOPED_TRACE(std::string(name(scale)) + (surface ? " through SDL's window surface" : ""));
        if (surface) setenv("KORVALIN_WINDOW_SURFACE", "1", 1);
        else unsetenv("KORVALIN_WINDOW_SURFACE");
        // Drawn whole at the new size before the dots move (four seconds in: room for a slow
        // start and a whole redraw under the sanitizers), then only where they moved.
        std::string first = dir + "/" + name(scale) + "-before.xwd", second = dir + "/" + name(scale) + "-after.xwd";
        auto r =
            play_window(x, dir, 8, std::string("--scale ") + name(scale),
                        resize_and_dump(1000, 750, 1.0, first) + "; sleep 4; xwd -silent -id $id >" + quote(second),
                        "./KORVALIN.008 280");
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        EXPECT_EQ(wrong_in_dump(first, sdl_two_pass(before, scale, 1000, 750), 1000, 750), 0) << first;
        EXPECT_EQ(wrong_in_dump(second, sdl_two_pass(after, scale, 1000, 750), 1000, 750), 0) << second;
    }
    unsetenv("KORVALIN_WINDOW_SURFACE");
}

void keys_quit_or_leave_full_screen() {
    ASSERT_TRUE(have_x_tools());
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("keys");
    // Seven stand-in parts for the launcher; 001 and 002 hold.
    testkit::stand_in_parts(dir, TEST_GUEST);
    struct Case {
        const char* name;
        std::string options;
        std::vector<std::string> keys;  // the show ends on the last one
        const char* next = "";          // the window's title once the first key has taken effect
        const char* says = "";          // in what the host prints
    } cases[] = {
        {"q", "", {"q"}},
        {"Esc", "", {"Escape"}},
        {"Esc in full screen leaves it, a second Esc quits", "--fullscreen", {"Escape", "Escape"}},
        {"q in full screen", "--fullscreen", {"q"}},
        {"F11 goes full screen, then Esc leaves it", "", {"F11", "Escape", "Escape"}},
        {"Alt+Enter goes full screen, then Esc leaves it", "", {"alt+Return", "Escape", "Escape"}},
        {"F12 saves the screen", "--screenshots " + dir, {"F12", "q"}, "", "korvalin-pc: saved "},
        {"n ends the part, the launcher goes on with the next", "", {"n", "q"}, "Korvalin - KORVALIN.002 · scroller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string steps = "xdotool windowfocus --sync $id; sleep 0.2";
        for (size_t i = 0; i < c.keys.size(); ++i) {
            steps += "; xdotool key " + c.keys[i];
            if (i == 0 && *c.next)  // the launcher's pause of a second comes first
                steps += "; for i in $(seq 60); do xdotool getwindowname $id | grep -qxF " + quote(c.next) +
                         " && echo " + quote(c.next) + " && break; sleep 0.05; done";
            if (i + 1 < c.keys.size()) steps += "; sleep 0.5; kill -0 $pc && echo still playing";
        }
        steps += "; for i in $(seq 100); do kill -0 $pc 2>/dev/null || break; sleep 0.05; done";
        auto r = *c.next ? play_window(x, dir, 1, c.options, steps, testkit::show_dir() + "/KORVALIN", "1,2")
                         : play_window(x, dir, 4, c.options, steps);
        EXPECT_EQ(r.status, 0) << r.text;
        size_t playing = 0;
        for (size_t at = 0; (at = r.text.find("still playing", at)) != std::string::npos; ++at) ++playing;
        EXPECT_EQ(playing, c.keys.size() - 1) << r.text;
        EXPECT_NE(r.text.find(c.next), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
    }
}

// What a dump of the window playing test guest 15 (the screen filled with
// colour i at its retrace i) shows: each colour whose picture it is exactly,
// as the painter draws it, and the frame number of the status line while
// paused.
struct Seen {
    bool paused = false;
    uint64_t frame = 0;
    std::vector<int> colours;
    std::string bytes;
};

Seen seen_in(const std::string& path, const std::vector<monitor::Frame>& fills) {
    Seen s;
    s.bytes = run("cat " + quote(path)).text;
    Picture shot;
    if (!read_xwd(s.bytes, &shot)) return s;
    int w = shot.width, h = shot.height;
    auto white = [&](int x, int y) { return shot.at(x, y)[0] == 255 && shot.at(x, y)[1] == 255; };
    // The status line: a black box at the top left with white letters.
    for (uint64_t n = 0; n < 10000 && !s.paused; ++n) {
        monitor::StatusLine line = monitor::status_line({true, n, 0, "KORVALIN.0015"}, w, h);
        std::vector<bool> lit(size_t(line.box.w) * line.box.h);
        for (const monitor::Rect& c : line.cells)
            for (int y = c.y; y < c.y + c.h; ++y)
                for (int x = c.x; x < c.x + c.w; ++x) lit[size_t(y - line.box.y) * line.box.w + x - line.box.x] = true;
        bool same = line.box.x + line.box.w <= w && line.box.y + line.box.h <= h;
        for (int y = 0; same && y < line.box.h; ++y)
            for (int x = 0; same && x < line.box.w; ++x)
                same = white(line.box.x + x, line.box.y + y) == lit[size_t(y) * line.box.w + x];
        if (same) s.paused = true, s.frame = n;
    }
    const uint8_t* middle = shot.at(w / 2, h / 2);
    for (int c = 0; c < int(fills.size()); ++c) {
        const uint8_t* dac = fills[c].dac[c];
        if (middle[0] >> 2 != dac[0] || middle[1] >> 2 != dac[1] || middle[2] >> 2 != dac[2]) continue;
        std::vector<uint32_t> rule = painted(fills[c], monitor::Scale::sharp, w, h, {s.paused, s.frame, 0, "KORVALIN.0015"});
        if (wrong_in_dump(path, rule, w, h) == 0) s.colours.push_back(c);
    }
    return s;
}

// Space pauses: the picture and the frame number in the status line hold
// still. Each '.' lets one retrace pass in the show's real time, however
// fast they come; space resumes, also during a step.
void keys_pause_step_and_resume() {
    ASSERT_TRUE(have_x_tools());
    std::string dir = testkit::scratch_dir("pause_keys");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.0015");
    testkit::Run reference = testkit::run_frames(dir + "/KORVALIN.0015", "fills", {}, "", {"256"});
    std::vector<monitor::Frame> fills(256);
    for (size_t i = 0; i < reference.frames; ++i)
        if (testkit::Image f = reference.frame(i); f.graphics()) fills[f.at(0, 0)] = frame_of(f);
    ASSERT_EQ(fills[255].width, 320) << "test guest 15 showed every colour";
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    constexpr int Playing = -1, Resumed = -2;  // Resumed: paused again after many retraces
    struct Step {
        const char* keys;  // sent at once, then the window is dumped a moment later
        int frames;        // retraces shown since the paused dump before, Playing or Resumed
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the first pauses
    } cases[] = {
        {"space, '.' three times, space",
         {{"space", 0}, {"", 0}, {"period", 1}, {"period", 1}, {"period", 1}, {"space", Playing}, {"space", Resumed}}},
        {"three '.' at once",
         {{"space", 0}, {"period period period", 3}, {"", 0}, {"space", Playing}, {"space", Resumed}}},
        {"space during a step", {{"space", 0}, {"period space", Playing}, {"space", Resumed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string steps = "xdotool windowfocus --sync $id; sleep 0.3";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (*c.steps[i].keys) steps += "; xdotool key --delay 1 " + std::string(c.steps[i].keys);
            steps += "; sleep 0.3; xwd -silent -id $id >" + quote(dir + "/" + std::to_string(i) + ".xwd");
        }
        auto r = play_window(x, dir, 15, "", steps);
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        Seen before;  // the paused dump before
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("after \"" + std::string(step.keys) + "\", dump " + std::to_string(i));
            Seen now = seen_in(dir + "/" + std::to_string(i) + ".xwd", fills);
            EXPECT_FALSE(now.colours.empty()) << "the guest's picture exactly";
            EXPECT_EQ(now.paused, step.frames != Playing) << "the status line";
            if (!now.paused || step.frames == Playing) continue;
            if (i > 0 && step.frames == 0) {
                EXPECT_EQ(now.bytes, before.bytes) << "the window held still";
            }
            if (i > 0 && step.frames != 0) {
                int64_t passed = int64_t(now.frame - before.frame);
                if (step.frames == Resumed) EXPECT_GT(passed, 10) << "the show played on";
                else EXPECT_EQ(passed, step.frames) << "the frame number";
                // The guest's own count went on as much: its colour moved on by the same.
                bool moved = false;
                for (int a : before.colours)
                    moved = moved || std::count(now.colours.begin(), now.colours.end(), (a + passed) & 255);
                EXPECT_TRUE(moved) << "the guest's retraces";
            }
            before = now;
        }
    }
}

// Whatever a guest writes into the block as the screen owner's name, '/',
// spaces and control characters come out as '_': in the window's title, and
// in the screenshot's file name, which stays in the screenshots' folder.
TEST(Window, AnOwnersNameIsMadePlainForTheTitleAndTheScreenshot) {
    ASSERT_TRUE(have_x_tools());
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("owner_name");
    fs::create_directory(dir + "/shots");
    const std::string plain = ".._up_one_x__y", title = "Korvalin - " + plain;
    std::string steps = "for i in $(seq 100); do xdotool getwindowname $id | grep -qxF " + quote(title) + " && echo " +
                        quote(title) + " && break; sleep 0.05; done; xdotool windowfocus --sync $id; sleep 0.2; " +
                        "xdotool key F12; sleep 0.5; ls -A shots";
    auto r = play_window(x, dir, 18, "--screenshots shots", steps, "./KORVALIN.0018 '../up one/x\t\001y'");
    EXPECT_NE(r.text.find(title + "\n"), std::string::npos) << r.text;
    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(dir + "/shots")) shots.push_back(e.path().filename().string());
    ASSERT_FALSE(shots.empty()) << "F12 saved nothing: " << r.text;
    for (const std::string& name : shots) EXPECT_EQ(name.rfind(plain + "-", 0), 0u) << name;
    EXPECT_FALSE(fs::exists(dir + "/up one")) << "a screenshot left its folder";
}

TEST(Window, KeysQuitOrLeaveFullScreen) { keys_quit_or_leave_full_screen(); }
TEST(Window, KeysPauseStepAndResume) { keys_pause_step_and_resume(); }
// The same on the graphics card's path, the status line drawn by the renderer.
TEST(Window, KeysOnTheAcceleratedPath) {
    Accelerated accelerated;
    keys_quit_or_leave_full_screen();
    keys_pause_step_and_resume();
}

// With no display to be seen: auto falls back to the terminal, or says in
// one line that the show plays unseen; --display window is refused.
TEST(Window, NoDisplayIsSaidOnceAndAutoFallsBackToTheTerminal) {
    std::string dir = testkit::scratch_dir("choice");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");  // five retraces, then status 0
    fs::create_directory(dir + "/shots");
    run("touch " + dir + "/file");
    struct Case {
        const char* name;
        const char* env;
        std::string options;
        bool tty;             // standard output a terminal
        int status;           //
        const char* message;  // in the one line on stderr, or "" for none
    } cases[] = {
        {"no DISPLAY, --display window", "", "--display window", false, 2, "no display"},
        {"stale DISPLAY, --display window", "DISPLAY=:4711", "--display window", false, 2,
         "no display at DISPLAY=':4711'"},
        // What the environment names is quoted: its escape sequences never reach the terminal.
        {"DISPLAY with escapes", "DISPLAY=:9\033[2J", "--display window", false, 2,
         "no display at DISPLAY=':9\\x1b[2J'"},
        {"WAYLAND_DISPLAY with escapes", "XDG_RUNTIME_DIR=/proc/no/such WAYLAND_DISPLAY=w\033]0;x\007", "--display window", false,
         2, "no display at WAYLAND_DISPLAY='w\\x1b]0;x\\x07'"},
        {"SDL_VIDEODRIVER with escapes", "SDL_VIDEODRIVER=x\033[?1049h", "", false, 0,
         "no display at SDL_VIDEODRIVER='x\\x1b[?1049h'"},
        {"offscreen driver, --display window", "DISPLAY=:4711 SDL_VIDEODRIVER=offscreen", "--display window", false, 2,
         "offscreen driver shows nothing"},
        {"dummy driver, --display window", "SDL_VIDEODRIVER=dummy", "--display window", false, 2,
         "dummy driver shows nothing"},
        {"no DISPLAY, no terminal", "", "", false, 0, "plays unseen (--record FILE or --frames DIR keeps it)"},
        {"stale DISPLAY, no terminal", "DISPLAY=:4711", "", false, 0, "plays unseen"},
        {"offscreen driver, no terminal", "SDL_VIDEODRIVER=offscreen", "", false, 0, "plays unseen"},
        {"dummy driver, no terminal", "SDL_VIDEODRIVER=dummy", "", false, 0, "plays unseen"},
        {"--display none", "", "--display none", false, 0, ""},
        {"virtual time", "", "--virtual-time", false, 0, ""},
        {"stale DISPLAY, a terminal", "DISPLAY=:4711", "", true, 0, ""},
        {"offscreen driver, a terminal", "SDL_VIDEODRIVER=offscreen", "", true, 0, ""},
        {"--screenshots to nowhere", "", "--display none --screenshots /no/such/dir", false, 2, "no such directory"},
        {"--screenshots to a file", "", "--display none --screenshots " + dir + "/file", false, 2, "not a directory"},
        {"--screenshots to a directory", "", "--display none --screenshots " + dir + "/shots", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LSAN_OPTIONS: as in the window test, the libraries under SDL keep allocations to the end.
        testkit::HostOptions o = {.dir = dir,
                                  .env = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER",
                                          "LSAN_OPTIONS=detect_leaks=0"},
                                  .on_terminal = c.tty};
        for (const std::string& e : testkit::words(c.env)) o.env.push_back(e);
        // On a terminal, what it drew there and said; else what it said.
        testkit::HostRun h = testkit::run_host(testkit::words(c.options + " ./KORVALIN.001"), o);
        monitor_test::Output r = {h.status, c.tty ? h.out + h.err : h.err};
        EXPECT_EQ(r.status, c.status) << r.text;
        if (c.tty) {
            EXPECT_NE(r.text.find("\033[?1049h"), std::string::npos) << "the terminal view: " << r.text;
            EXPECT_EQ(r.text.find("korvalin-pc:"), std::string::npos) << r.text;
        } else if (c.message[0]) {
            EXPECT_EQ(r.text.rfind("korvalin-pc: ", 0), 0u) << r.text;
            EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
            EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << r.text;
            EXPECT_EQ(std::count_if(r.text.begin(), r.text.end(), [](char b) { return b > 0 && b < ' ' && b != '\n'; }), 0)
                << r.text;
        } else {
            EXPECT_EQ(r.text, "");
        }
    }
}
}  // namespace
