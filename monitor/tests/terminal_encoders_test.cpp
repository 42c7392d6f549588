// The terminal view's pure parts, without a terminal: the fit, the
// symbol, sixel and kitty encoders on frames (the held screen, single
// dots, every part of the show as it plays), the colours chosen, the keys.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

#include "device.h"
#include "png_io.h"
#include "terminal_colours.h"
#include "terminal_detect.h"
#include "terminal_iterm2.h"
#include "terminal_keys.h"
#include "terminal_kitty.h"
#include "terminal_screen.h"
#include "terminal_sixel.h"
#include "terminal_symbols.h"
#include "testkit.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace monitor;
using monitor_test::lit_values;
using monitor_test::quote;
using monitor_test::run;
using monitor_test::Screen;

namespace {

// Mode 13h in the default palette, every pixel `colour`.
std::unique_ptr<Frame> flat_frame(uint8_t colour) {
    auto f = std::make_unique<Frame>();
    f->mode = 0x13, f->width = GraphicsWidth, f->height = GraphicsHeight;
    device::default_palette(f->dac);
    memset(f->pixels, colour, size_t(f->width) * f->height);
    return f;
}

// The held screen of the test guest: colour 44 (yellow) all over.
std::unique_ptr<Frame> held() { return flat_frame(44); }

// A frame as the terminal shows it in symbols, from a black screen.
std::string symbols(const Frame& f, const TerminalFit& fit, TerminalColors colors) {
    Pen pen(colors);
    std::string out;
    pen.clear_screen(&out, raw_black(colors));
    std::vector<Cell> cells, shown;
    symbol_cells(f, fit.width, fit.height, colors, &cells);
    send_changed_cells(cells, fit, &shown, &pen, &out);
    return out;
}

int median(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TEST(TerminalEncoders, FitsTheScreenAt4By3) {
    struct Case {
        const char* name;
        TerminalMode mode;
        int cols, rows, xp, yp;
        int width, height, left, top, picture_w, picture_h;
    };
    const Case cases[] = {
        // Cells of two square pixels: 64x24 cells in 80x24, centred.
        {"symbols, 80x24", TerminalMode::symbols, 80, 24, 0, 0, 64, 24, 8, 0, 0, 0},
        {"symbols, 100x30 of 10x20 pixels", TerminalMode::symbols, 100, 30, 1000, 600, 80, 30, 10, 0, 0, 0},
        // Capped where cells would only repeat pixels.
        {"symbols, 65535x65535", TerminalMode::symbols, 65535, 65535, 0, 0, 266, 100, 32634, 32717, 0, 0},
        // An image leaves the last row free: 4:3 in 100x29 cells.
        {"sixel, 10x20 pixels", TerminalMode::sixel, 100, 30, 1000, 600, 78, 29, 11, 0, 773, 579},
        {"sixel, fewer pixels than cells", TerminalMode::sixel, 100, 30, 50, 20, 78, 29, 11, 0, 773, 579},
        {"kitty, 65535x65535: 4 pixels a pixel", TerminalMode::kitty, 65535, 65535, 0, 0, 128, 48, 32703, 32743,
         1280, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalFit f = fit_terminal(c.mode, c.cols, c.rows, c.xp, c.yp);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.top, c.top);
        EXPECT_EQ(f.picture_w, c.picture_w);
        EXPECT_EQ(f.picture_h, c.picture_h);
    }
}

TEST(TerminalEncoders, KeepsSinglePixelDotsBright) {
    // Dots of one pixel, far apart (as the test guest's number 10 draws
    // them): at 80x24 each cell covers about 5x8 pixels, and every dot
    // still lights its cell with at least half its brightness.
    auto f = flat_frame(0);
    for (int y = 4; y < 200; y += 9)
        for (int x = 5; x < 320; x += 11) f->pixels[y * 320 + x] = 15;
    TerminalFit fit = fit_terminal(TerminalMode::symbols, 80, 24, 0, 0);
    Screen screen(80, 24);
    screen.feed(symbols(*f, fit, TerminalColors::truecolor));
    const int dots = 29 * 22;  // 11 pixels apart from x = 5, 9 apart from y = 4
    std::vector<int> lit = lit_values(screen.cells());
    EXPECT_GE(lit.size(), size_t(dots) * 9 / 10) << "lit cells";
    EXPECT_GE(median(lit), 255 / 2) << "the median brightest channel of the lit cells";
}

TEST(TerminalEncoders, SendsOnlyTheCellsThatChanged) {
    // 80x30 cells of the held screen: a cursor move a row, one colour, 80
    // spaces; once drawn, the same frame again sends nothing.
    TerminalFit fit = fit_terminal(TerminalMode::symbols, 100, 30, 1000, 600);
    Pen pen(TerminalColors::truecolor);
    std::vector<Cell> cells, shown;
    symbol_cells(*held(), fit.width, fit.height, TerminalColors::truecolor, &cells);
    std::string first, again;
    send_changed_cells(cells, fit, &shown, &pen, &first);
    size_t yellow = first.find("\x1b[48;2;255;255;0m");
    ASSERT_NE(yellow, std::string::npos);
    EXPECT_LT(first.size() - yellow, 30u * (80 + 12) + 200) << "bytes sent for the held screen";
    symbol_cells(*held(), fit.width, fit.height, TerminalColors::truecolor, &cells);
    send_changed_cells(cells, fit, &shown, &pen, &again);
    EXPECT_EQ(again, "");
    // One dot changed: one cell is sent.
    auto dotted = held();
    dotted->pixels[100 * 320 + 160] = 15;
    symbol_cells(*dotted, fit.width, fit.height, TerminalColors::truecolor, &cells);
    send_changed_cells(cells, fit, &shown, &pen, &again);
    Screen before(100, 30), after(100, 30);
    before.feed(first);
    after.feed(first + again);
    int differ = 0;
    for (size_t i = 0; i < before.cells().size(); ++i)
        differ += before.cells()[i].fg != after.cells()[i].fg || before.cells()[i].bg != after.cells()[i].bg;
    EXPECT_EQ(differ, 1) << "cells sent for one dot";
}

TEST(TerminalEncoders, SpeaksTheColoursAsked) {
    // The held yellow (255,255,0) and the black around it, in each form.
    struct Case {
        TerminalColors colors;
        const char* name;
        const char* yellow;
        const char* black;
        const char* never;  // a form of another choice
    };
    const Case cases[] = {
        {TerminalColors::truecolor, "truecolor", "\x1b[48;2;255;255;0m", "\x1b[48;2;0;0;0m", "\x1b[48;5;"},
        {TerminalColors::indexed256, "256", "\x1b[48;5;226m", "\x1b[48;5;16m", "\x1b[48;2;"},
        {TerminalColors::indexed16, "16", "\x1b[103m", "\x1b[40m", "\x1b[48;"},
        {TerminalColors::indexed8, "8", "\x1b[43m", "\x1b[40m", "\x1b[48;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = symbols(*held(), fit_terminal(TerminalMode::symbols, 100, 30, 1000, 600), c.colors);
        EXPECT_NE(out.find(c.yellow), std::string::npos);
        EXPECT_NE(out.find(c.black), std::string::npos);
        EXPECT_EQ(out.find(c.never), std::string::npos);
    }
}

TEST(TerminalEncoders, ChoosesEveryTextColour) {
    // Each of ECMA-48's 16 colours (the default palette's text colours:
    // ECMA-48 counts red before blue) comes out as itself; in 8 colours the
    // bright ones fall on their dark halves, white on light grey.
    uint8_t palette[256][3];
    device::default_palette(palette);
    const int text_index[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = palette[text_index[i]];
        uint32_t rgb = uint32_t(expand6(p[0])) << 16 | expand6(p[1]) << 8 | expand6(p[2]);
        SCOPED_TRACE("ECMA-48 colour " + std::to_string(i));
        EXPECT_EQ(quantise(rgb, TerminalColors::indexed16), i);
        if (i < 8) {
            EXPECT_EQ(quantise(rgb, TerminalColors::indexed8), i);
        }
    }
    EXPECT_EQ(quantise(0xffffff, TerminalColors::indexed8), 7) << "white in 8 colours";
    EXPECT_EQ(quantise(0xffffff, TerminalColors::indexed16), 15) << "white in 16 colours";
    // The 256: the cube's corners and a grey between its levels.
    EXPECT_EQ(quantise(0xffffff, TerminalColors::indexed256), 231);
    EXPECT_EQ(quantise(0x000000, TerminalColors::indexed256), 16);
    EXPECT_EQ(quantise(0xff0000, TerminalColors::indexed256), 196);
    EXPECT_EQ(quantise(0x767676, TerminalColors::indexed256), 243);
    EXPECT_EQ(quantise(0x123456, TerminalColors::truecolor), 0x123456);
}

TEST(TerminalEncoders, DrawsSixelImagesExactly) {
    ASSERT_TRUE(testkit::installed("convert"));
    // The held screen as the picture of 100x30 cells of 10x20 pixels
    // (773x579 in the 100x29 cells left above the last row), and in the
    // usual 10x20 cells where the terminal claims fewer pixels than cells:
    // colour 44 (yellow) all over, decoded by another program.
    struct Case {
        const char* name;
        int xp, yp;
    };
    for (const Case& c : {Case{"cells of 10x20 pixels", 1000, 600}, Case{"fewer pixels than cells", 50, 20}}) {
        SCOPED_TRACE(c.name);
        TerminalFit fit = fit_terminal(TerminalMode::sixel, 100, 30, c.xp, c.yp);
        std::string out;
        encode_sixel(*held(), fit.picture_w, fit.picture_h, &out);
        ASSERT_TRUE(out.starts_with("\x1bP"));
        ASSERT_TRUE(out.ends_with("\x1b\\"));
        std::string dir = testkit::scratch_dir("sixel");
        std::string image = dir + "/frame.six";
        FILE* f = fopen(image.c_str(), "wb");
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
        auto r = run("convert sixel:" + quote(image) + " " + quote(dir + "/frame.png"), true);
        ASSERT_EQ(r.status, 0) << r.text;
        monitor::PngImage png;
        std::string error;
        ASSERT_TRUE(monitor::read_png(dir + "/frame.png", &png, &error)) << error;
        EXPECT_EQ(png.width, 773);
        EXPECT_EQ(png.height, 579);
        int wrong = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                size_t i = size_t(y) * png.width + x;
                const uint8_t* p = png.indexed ? &png.palette[png.pixels[i] * 3] : &png.pixels[i * 3];
                wrong += (uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) != 0xffff00u;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TerminalEncoders, SendsKittyImagesCompressedAndExact) {
    // 100x30 cells of 10x20 pixels: the held screen as one zlib-compressed
    // RGBA image over 78x29 cells, 773x579 pixels of colour 44 (yellow) and
    // black in the rest of the cells' 780x580.
    std::string out;
    encode_kitty(*held(), fit_terminal(TerminalMode::kitty, 100, 30, 1000, 600), &out);
    ASSERT_TRUE(out.starts_with("\x1b_Ga=d,d=A\x1b\\")) << "the image before it deleted";
    size_t start = out.find("\x1b_Ga=T");
    ASSERT_NE(start, std::string::npos) << "no kitty image";
    size_t head_end = out.find(';', start);
    EXPECT_EQ(out.substr(start + 3, head_end - start - 3), "a=T,f=32,o=z,s=780,v=580,c=78,r=29,m=1");
    std::string text;  // the base64 of every chunk up to the one with m=0
    for (size_t at = start;;) {
        size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos) << "an unfinished image";
        EXPECT_LE(end - semi - 1, 4096u) << "a chunk";
        text.append(out, semi + 1, end - semi - 1);
        if (out.compare(semi - 3, 3, "m=0") == 0) {
            EXPECT_EQ(end + 2, out.size()) << "the last chunk ends the image";
            break;
        }
        at = end + 2;
    }
    EXPECT_LT(text.size(), 20000u) << "bytes of a flat screen";
    std::vector<uint8_t> zipped;
    uint32_t bits = 0;
    int n = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* d = c == '=' ? nullptr : strchr(digits, c);
        if (!d) continue;
        bits = bits << 6 | uint32_t(d - digits);
        if ((n += 6) >= 8) zipped.push_back(uint8_t(bits >> (n -= 8)));
    }
    std::vector<uint8_t> rgba(780 * 580 * 4);
    uLongf size = rgba.size();
    ASSERT_EQ(uncompress(rgba.data(), &size, zipped.data(), zipped.size()), Z_OK);
    ASSERT_EQ(size, rgba.size());
    int wrong = 0;
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 780; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * 780 + x) * 4];
            uint32_t want = x < 773 && y < 579 ? 0xffff00ffu : 0x000000ffu;
            wrong += (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]) != want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(TerminalEncoders, ChoosesTheFormTheTerminalSpeaks) {
    // The form from the options, chafa's database of terminals, or the
    // answer to the attribute query (asked only when it decides); the
    // colours likewise, COLORTERM first.
    struct Case {
        const char* name;
        TerminalMode asked;
        std::vector<const char*> env;
        const char* answer;
        TerminalMode mode;
        TerminalColors colors;
    };
    const Case cases[] = {
        {"sixel, as the terminal answers", TerminalMode::automatic, {"TERM=xterm"}, "\x1b[?62;4;22c",
         TerminalMode::sixel, TerminalColors::indexed256},
        {"symbols, where it answers no 4", TerminalMode::automatic, {"TERM=xterm"}, "\x1b[?62;22;42c",
         TerminalMode::symbols, TerminalColors::indexed256},
        {"sixel, asked for", TerminalMode::sixel, {"TERM=xterm"}, "", TerminalMode::sixel, TerminalColors::indexed256},
        {"kitty, as the database knows", TerminalMode::automatic, {"TERM=xterm-kitty"}, "", TerminalMode::kitty,
         TerminalColors::truecolor},
        // What the database lacks for the form comes from a terminal that speaks it, its colours too.
        {"kitty, asked for", TerminalMode::kitty, {"TERM=xterm"}, "", TerminalMode::kitty, TerminalColors::truecolor},
        {"iTerm2, asked for", TerminalMode::iterm2, {"TERM=xterm"}, "", TerminalMode::iterm2,
         TerminalColors::truecolor},
        {"symbols, asked for, in a sixel terminal", TerminalMode::symbols, {"TERM=xterm"}, "\x1b[?62;4;22c",
         TerminalMode::symbols, TerminalColors::indexed256},
        {"16 colours, as the database knows", TerminalMode::symbols, {"TERM=linux"}, "", TerminalMode::symbols,
         TerminalColors::indexed16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.terminal_mode = c.asked;
        std::vector<char*> env;
        for (const char* e : c.env) env.push_back(const_cast<char*>(e));
        env.push_back(nullptr);
        bool asked = false;
        unsetenv("COLORTERM");
        TerminalSpeech s = detect_terminal(options, env.data(), [&] {
            asked = true;
            return std::string(c.answer);
        });
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.colors, c.colors);
        EXPECT_EQ(asked, c.asked == TerminalMode::automatic && c.mode != TerminalMode::kitty) << "asked the terminal";
        if (s.mode == TerminalMode::iterm2) {  // chafa's image, as that terminal reads it
            std::string out;
            encode_iterm2(*held(), fit_terminal(s.mode, 100, 30, 1000, 600), s.info, &out);
            EXPECT_TRUE(out.starts_with("\x1b]1337;File=")) << out.substr(0, 20);
        }
        chafa_term_info_unref(s.info);
    }
}

TEST(TerminalEncoders, NamesTheKeys) {
    struct Case {
        const char* bytes;
        bool settled;
        std::vector<std::string> keys;
        const char* kept;
    };
    const Case cases[] = {
        {"qn .,[] ", false, {"q", "n", "space", ".", ",", "[", "]", "space"}, ""},
        {"\x03\x1c", false, {"Ctrl+C", "Ctrl+\\"}, ""},
        {"\x1b[D\x1b[C\x1bOD\x1bOC", false, {"Left", "Right", "Left", "Right"}, ""},
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", false, {"Home", "Home", "Home", "Home"}, ""},
        // Unknown keys, Alt with a key and the terminal's answers are dropped.
        {"xZ\x1b[A\x1b[B\x1bx\x1b[?62;4c\x1b]11;rgb:0/0/0\x07\x1bP1$r\x1b\\q", false, {"q"}, ""},
        // An Esc and what may be the start of a sequence wait for more.
        {"q\x1b", false, {"q"}, "\x1b"},
        {"\x1b[1", false, {}, "\x1b[1"},
        {"\x1bO", false, {}, "\x1bO"},
        // Nothing more came: an Esc alone is the key; a sequence cut short goes.
        {"\x1b", true, {"Escape"}, ""},
        {"\x1b[1", true, {}, ""},
        // A second Esc: the first was a key of its own.
        {"\x1b\x1b[D", false, {"Escape", "Left"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        std::string bytes = c.bytes;
        EXPECT_EQ(parse_terminal_keys(&bytes, c.settled), c.keys);
        EXPECT_EQ(bytes, c.kept);
    }
    // A sequence split over two reads.
    std::string bytes = "\x1b[";
    EXPECT_TRUE(parse_terminal_keys(&bytes, false).empty());
    bytes += "Dq";
    EXPECT_EQ(parse_terminal_keys(&bytes, false), (std::vector<std::string>{"Left", "q"}));
}

TEST(TerminalEncoders, EveryPartStaysBrightInSymbols) {
    // Each part alone in virtual time, every seventh frame (ten a second)
    // in symbols of 256 colours, as a terminal of 80x24 and 160x50 cells
    // shows it: the median brightest channel of the lit cells (as
    // scripts/terminal_dots.py measures it in a real terminal) keeps the
    // features' own brightness. Lattice A's dots lie on a dark red, not on
    // black: lit is what differs from the picture's background.
    struct Part {
        const char* program;
        int at_80x24, at_160x50;  // at least
    };
    const Part parts[] = {
        {"KORVALIN.001", 130, 130}, {"KORVALIN.002", 250, 250}, {"KORVALIN.003", 250, 250},
        {"KORVALIN.004", 250, 250}, {"KORVALIN.005", 250, 250}, {"KORVALIN.006", 250, 250},
        {"KORVALIN.007", 210, 210},
    };
    for (const Part& p : parts) {
        testkit::Run r = testkit::run_frames(p.program, p.program);
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        ASSERT_GT(r.frames, 0u);
        for (int size = 0; size < 2; ++size) {
            int cols = size ? 160 : 80, rows = size ? 50 : 24;
            TerminalFit fit = fit_terminal(TerminalMode::symbols, cols, rows, 0, 0);
            std::vector<int> lit;
            for (size_t n = 0; n < r.frames; n += 7) {
                testkit::Image image = r.frame(n);
                auto f = std::make_unique<Frame>();
                f->width = image.width, f->height = image.height;
                memcpy(f->pixels, image.pixels.data(), image.pixels.size());
                for (int i = 0; i < 256; ++i)
                    for (int c = 0; c < 3; ++c) f->dac[i][c] = uint8_t(image.palette[size_t(i) * 3 + c] >> 2);
                Screen screen(cols, rows);
                screen.feed(symbols(*f, fit, TerminalColors::indexed256));
                std::vector<int> v = lit_values(screen.cells());
                lit.insert(lit.end(), v.begin(), v.end());
            }
            int m = median(lit);
            printf("%s at %dx%d: %d\n", p.program, cols, rows, m);
            EXPECT_GE(m, size ? p.at_160x50 : p.at_80x24) << p.program << " at " << cols << "x" << rows;
        }
        fs::remove_all(r.dir);
    }
}

}  // namespace
