// The services as the show's programs rely on them, on a private device.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "device.h"
#include "guest.h"
#include "fixed.h"
#include "services.h"
#include "testkit.h"

namespace {

device::Block* fresh_device() { return guest::attach_private(device::Clock::virtual_time); }

struct PaletteCase {
    int index;
    uint8_t r, g, b;
};

TEST(DefaultPalette, EntriesFollowTheStandardStructure) {
    device::Block* d = fresh_device();
    set_video_mode(ModeGraphics);
    // clang-format off
    const PaletteCase cases[] = {
        {0, 0, 0, 0},      {1, 0, 0, 42},     {6, 42, 21, 0},   // brown, not dark yellow
        {7, 42, 42, 42},   {8, 21, 21, 21},   {15, 63, 63, 63}, // the 16 colours
        {16, 0, 0, 0},     {31, 63, 63, 63},                    // the greys run black to white
        {32, 0, 0, 63},    {36, 63, 0, 63},   {40, 63, 0, 0},   {44, 63, 63, 0}, // bright hues
        {48, 0, 63, 0},    {52, 0, 63, 63},   {33, 16, 0, 63},  {34, 31, 0, 63},
        {56, 31, 31, 63},  {67, 63, 55, 31},  {80, 45, 45, 63}, {81, 49, 45, 63}, // paler blocks
        {104, 0, 0, 28},   {128, 14, 14, 28}, {152, 20, 20, 28},                  // dimmer blocks
        {176, 0, 0, 16},   {200, 8, 8, 16},   {224, 11, 11, 16}, {227, 15, 11, 16},
        {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0},
    };
    // clang-format on
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(d->dac[c.index][0], c.r);
        EXPECT_EQ(d->dac[c.index][1], c.g);
        EXPECT_EQ(d->dac[c.index][2], c.b);
    }
    for (int i = 17; i < 32; ++i) EXPECT_GT(d->dac[i][0], d->dac[i - 1][0]) << "greys rise";
}

// All 256 entries are the VGA BIOS's after mode 13h, as measured in the
// emulator: tests/dos/bios_palette.sh wrote the table (index, red, green,
// blue), and the DOS emulator test measures it again.
TEST(DefaultPalette, EveryEntryIsTheMeasuredBiosOne) {
    device::Block* d = fresh_device();
    set_video_mode(ModeGraphics);
    std::ifstream table(BIOS_PALETTE);
    int entries = 0;
    for (int i, r, g, b; table >> i >> r >> g >> b; ++entries) {
        ASSERT_EQ(i, entries) << BIOS_PALETTE;
        EXPECT_EQ(d->dac[i][0], r) << "entry " << i;
        EXPECT_EQ(d->dac[i][1], g) << "entry " << i;
        EXPECT_EQ(d->dac[i][2], b) << "entry " << i;
    }
    EXPECT_EQ(entries, 256) << BIOS_PALETTE;
}

TEST(VideoMode, GraphicsModeClearsAllOfMemoryAndReloadsThePalette) {
    device::Block* d = fresh_device();
    memset(d->vram, 0x5a, sizeof d->vram);
    set_dac_color(15, 1, 2, 3);
    set_video_mode(ModeGraphics);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(d->vram[i], 0) << i;
    EXPECT_EQ(d->dac[15][0], 63);
    EXPECT_EQ(d->mode, ModeGraphics);
    set_video_mode(ModeText);
    EXPECT_EQ(d->mode, ModeText);
}

TEST(Dac, MovesToTheNextEntryAfterEveryThirdComponent) {
    device::Block* d = fresh_device();
    dac_write_index(254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) dac_write_data(v);  // 254, 255, then round to 0
    EXPECT_EQ(d->dac[254][0], 1);
    EXPECT_EQ(d->dac[254][2], 3);
    EXPECT_EQ(d->dac[255][0], 4);
    EXPECT_EQ(d->dac[255][2], 6);
    EXPECT_EQ(d->dac[0][0], 7);
    EXPECT_EQ(d->dac[0][2], 9);
    dac_write_index(0);  // all 768 components after one index
    for (int i = 0; i < 768; ++i) dac_write_data(uint8_t(i % 64));
    EXPECT_EQ(d->dac[255][2], 767 % 64);
    set_dac_color(255, 63, 63, 63);
    EXPECT_EQ(d->dac[255][1], 63);
    EXPECT_EQ(d->dac[0][0], 0) << "a whole entry leaves the next one alone";
}

// The data port keeps the low 6 bits of what is written.
TEST(Dac, DataPortKeepsSixBits) {
    device::Block* d = fresh_device();
    const struct {
        uint8_t written, kept;
    } cases[] = {{0, 0}, {1, 1}, {63, 63}, {64, 0}, {65, 1}, {128, 0}, {200, 8}, {255, 63}};
    for (auto c : cases) {
        dac_write_index(7);
        dac_write_data(c.written);
        EXPECT_EQ(d->dac[7][0], c.kept) << "written " << int(c.written);
    }
}

TEST(PlotPixel, OffsetsWrapInSixteenBits) {
    device::Block* d = fresh_device();
    // clang-format off
    struct Case { int16_t x, y; uint16_t offset; } cases[] = {
        {0, 0, 0},        {319, 199, 63999}, {-5, 50, 15995},   // row 49, column 315
        {100, -1, 65316}, {0, 205, 64},      {321, 181, 58241}, // past the right edge: next row
        {2455, 2395, 47959}, {-20, -80, 39916},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        memset(d->vram, 0, sizeof d->vram);
        plot_pixel(c.x, c.y, 9);
        EXPECT_EQ(d->vram[c.offset], 9);
        EXPECT_EQ(std::count(d->vram, d->vram + 65536, 9), 1);
    }
}

TEST(RandomBelow, FollowsTheRunTimeGenerator) {
    // Seeds 1, 134775814, 3698175007, 870078620, 1172187917, 2884733762:
    // seed = seed * 134775813 + 1 from 0; the result is (seed >> 16) mod n.
    const uint16_t high[] = {0, 2056, 56429, 13276, 17886, 44017};
    for (uint16_t h : high) EXPECT_EQ(random_below(65535), h % 65535);
}

TEST(Clock, RetraceWaitsAndDelaysMoveVirtualTime) {
    device::Block* d = fresh_device();
    const uint64_t T = device::TicksPerRetrace;
    wait_vertical_retrace();
    EXPECT_EQ(d->virtual_ticks, T);
    wait_vertical_retrace();  // called at a retrace's start: the next one
    EXPECT_EQ(d->virtual_ticks, 2 * T);
    d->virtual_ticks = 2 * T + device::TicksPerPulse - 1;  // still inside the pulse
    wait_vertical_retrace();
    EXPECT_EQ(d->virtual_ticks, 3 * T);
    d->virtual_ticks = 3 * T + device::TicksPerPulse;  // just after it
    wait_vertical_retrace();
    EXPECT_EQ(d->virtual_ticks, 4 * T);
    delay_ms(0);
    EXPECT_EQ(d->virtual_ticks, 4 * T);
    delay_ms(1000);
    EXPECT_EQ(d->virtual_ticks, 4 * T + 25'175'000u);
    EXPECT_EQ(d->frame_taken, 74u) << "70 retraces in the second after retrace 4";
    counted_loop(50, LoopBody::empty);
    EXPECT_EQ(d->virtual_ticks, 4 * T + 25'175'000u + 50 * device::TicksEmptyLoop);
    // 800 dots x 449 lines at 25.175 MHz: 70.086 Hz
    EXPECT_NEAR(double(device::TicksPerSecond) / T, 70.086, 0.0005);
}

TEST(RunProgram, ReturnsDosErrorCodesWhenAStartFails) {
    fresh_device();
    std::string dir = testkit::scratch_dir("run_program");
    auto make = [&](const char* name, const char* text, mode_t mode) {
        std::string p = dir + "/" + name;
        FILE* f = fopen(p.c_str(), "w");
        fputs(text, f);
        fclose(f);
        chmod(p.c_str(), mode);
        return p;
    };
    // clang-format off
    struct Case { std::string path; uint16_t code; } cases[] = {
        {dir + "/missing", 2},
        {dir + "/missing/deeper", 3},                   // DOS: path not found
        {"nodir/x", 3},
        {make("file", "x", 0644) + "/deeper", 3},
        {dir, 5},                                       // a directory
        {make("plain", "#!/bin/sh\nexit 0\n", 0644), 5}, // no run bit
        {make("empty", "", 0755), 11},                  // not a program
        {make("garbage", "\x7f" "ELF garbage", 0755), 11},
        {make("script", "#!/bin/sh\nexit 7\n", 0755), 0}, // ran; its status is not returned
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(run_program(c.path.c_str(), ""), c.code) << c.path;
}

TEST(RunProgram, UsesThePathAsGivenWithNoSearch) {
    fresh_device();
    EXPECT_EQ(run_program("true", ""), 2) << "no search path: 'true' is not in this directory";
    EXPECT_EQ(run_program("/bin/sh", "-c true"), 0);
}

// A tail fills at most the 126 characters DOS has room for; a longer one
// starts nothing.
TEST(RunProgram, RefusesATailOverTheCharactersDosHoldsWithEight) {
    fresh_device();
    std::string dir = testkit::scratch_dir("run_program_tail"), mark = dir + "/mark";
    FILE* f = fopen(mark.c_str(), "w");
    fputs("#!/bin/sh\ntouch \"$0.ran\"\n", f);
    fclose(f);
    chmod(mark.c_str(), 0755);
    EXPECT_EQ(run_program(mark.c_str(), std::string(127, 'x').c_str()), 8);
    EXPECT_FALSE(std::filesystem::exists(mark + ".ran")) << "a refused tail started the program";
    EXPECT_EQ(run_program(mark.c_str(), std::string(126, 'x').c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(mark + ".ran"));
}

TEST(Fixed, IntegerRules) {
    EXPECT_EQ(low8_signed(130), -126);
    EXPECT_EQ(low8_signed(-129), 127);
    EXPECT_EQ(low8_unsigned(-20), 236);
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
    EXPECT_EQ(round_half_away(-47.49988), -47);
    EXPECT_EQ(wrap16(65600), 64);
    EXPECT_EQ(low16_signed(40000), -25536);
}

}  // namespace
