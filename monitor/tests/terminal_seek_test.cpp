// Seeks in the terminal, in tmux: from a paused show, each key shows on
// the bottom row the program, frame, time and speed it leads to, and in
// the pane's cells exactly the whole show's frame there as the symbols
// draw it.
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

#include "terminal_fit.h"
#include "terminal_screen.h"
#include "terminal_symbols.h"
#include "testkit.h"
#include "timeline.h"
#include "tmux.h"
#include "tools.h"

using monitor_test::quote;
using monitor_test::Tmux;
using testkit::seconds_on;

namespace {

// The bottom row of a capture (-N: with the spaces that end it).
std::string bottom_row(const std::string& capture) {
    std::string rows = capture.substr(0, capture.find_last_not_of('\n') + 1);
    return rows.substr(rows.rfind('\n') + 1);  // npos + 1: all of it
}

// The status row's text while paused on `frame` at 2^speed_log2.
std::string status_row(uint32_t frame, int8_t speed_log2) {
    std::string speed = speed_log2 ? " " + show::speed_text({speed_log2}) : "";
    return " " + show::title(show::span_at(frame)->program) + "  frame " + std::to_string(frame) + " " +
           show::clock_text(frame) + speed + " paused ";
}

// The cells of the pane's picture that differ from `frame` drawn in
// truecolor symbols, but for the first `status` cells of the bottom row.
int cells_off(const std::string& capture, const monitor::Frame& frame, int status) {
    monitor::TerminalFit fit = monitor::fit_terminal(monitor::TerminalMode::symbols, 80, 24, 0, 0);
    std::vector<monitor::Cell> want;
    monitor::symbol_cells(frame, fit.width, fit.height, monitor::TerminalColors::truecolor, &want);
    monitor_test::Screen screen(80, 24);
    screen.feed(capture);
    int off = 0;
    for (int y = 0; y < fit.height; ++y)
        for (int x = y + 1 == fit.height ? std::max(0, status - fit.left) : 0; x < fit.width; ++x) {
            const monitor::Cell& w = want[size_t(y) * fit.width + x];
            const monitor_test::Shown& s = screen.at(fit.left + x, fit.top + y);
            bool symbol = w.symbol != ' ';
            off += s.bg != w.bg || s.symbol != symbol || (symbol && s.fg != w.fg);
        }
    return off;
}

TEST(TerminalSeek, EveryKeyShowsTheWholeShowsFrameAndSaysWhere) {
    ASSERT_TRUE(testkit::installed("tmux"));
    const show::Span& pause = show::ShowTimeline.spans[1];  // the launcher's first pause
    // Each case pauses first on frame p, then types its keys.
    // clang-format off
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<std::string> keys;  // tmux's names
        uint32_t (*expect)(uint32_t p);
        int8_t speed_log2;              // the speed then
    } cases[] = {
        {"','", 4000, {","}, [](uint32_t p) { return p - 1; }, 0},
        {"',' twice, then ->", 4000, {",", ",", "Right"}, [](uint32_t p) { return seconds_on(p - 2, 5); }, 0},
        {"<- into the launcher's pause", pause.first + 380, {"Left"}, [](uint32_t p) { return seconds_on(p, -5); }, 0},
        {"Home", 6000, {"Home"}, [](uint32_t) { return 0u; }, 0},
        {"-> near the end: the last frame", 8100, {"Right"}, [](uint32_t) { return show::ShowFrames - 1; }, 0},
        {"'[' twice: a quarter of the speed", 3000, {"[", "["}, [](uint32_t p) { return p; }, -2},
        {"']', then ','", 3000, {"]", ","}, [](uint32_t p) { return p - 1; }, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir(std::to_string(&c - cases));
        Tmux t(dir);
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("$ ") == 0; }));
        t.type(quote(testkit::show_dir() + "/korvalin-pc --display terminal --colors truecolor --start-at " +
                     std::to_string(c.start) + "f; echo status=$?") +
               " Enter");
        ASSERT_TRUE(t.wait_for([&] { return t.query("#{alternate_on}") == "1\n"; }));
        t.type("Space");
        std::smatch m;
        std::string row;
        std::regex paused(" frame ([0-9]+) [0-9:.]+ paused ");
        ASSERT_TRUE(t.wait_for([&] { return std::regex_search(row = bottom_row(t.capture(false)), m, paused); }))
            << row;
        uint32_t p = uint32_t(std::stoul(m[1]));
        for (const std::string& key : c.keys) {
            t.type(quote(key));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // as a hand types
        }
        uint32_t want = c.expect(p);
        std::string status = status_row(want, c.speed_log2);
        EXPECT_TRUE(t.wait_for([&] { return (row = bottom_row(t.capture(false))).starts_with(status); }))
            << "paused on " << p << ", the status row is\n"
            << row << "\nnot\n"
            << status;
        std::string capture = t.capture(true);  // paused: it stays
        t.type("q");
        EXPECT_TRUE(t.wait_for([&] { return t.capture(false).find("status=0\n") != std::string::npos; }))
            << t.capture(false);
        // The frame made once the show is gone: the test kit's launcher
        // ends whatever was started below the test meanwhile.
        testkit::Run frame = testkit::run_frames(
            "KORVALIN", "frame", {"--start-at", std::to_string(want) + "f", "--end-at", std::to_string(want) + "f"},
            testkit::show_dir());
        ASSERT_EQ(frame.status, 0) << frame.stderr_text;
        int status_cells = int(std::count_if(status.begin(), status.end(), [](char b) { return (b & 0xc0) != 0x80; }));
        EXPECT_EQ(cells_off(capture, monitor_test::frame_of(frame.frame(want)), status_cells), 0)
            << "cells differ from " << frame.frame_path(want) << " in\n"
            << capture;
    }
}

}  // namespace
