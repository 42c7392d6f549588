// Seeks in the window under Xvfb: each key shows exactly the frame the
// whole show had there, pixels and DAC, as F12 saves it.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "testkit.h"
#include "timeline.h"
#include "window.h"

namespace fs = std::filesystem;
using testkit::seconds_on;

namespace {

// Plays the show in a window from `start`, sends each of `keys` (xdotool's
// names; several in one entry go at once) half a second apart, and returns
// the frame numbers F12 saved into `dir`, in order.
std::vector<uint32_t> shots(const std::string& dir, const std::string& start, const std::vector<std::string>& keys,
                            std::string* log) {
    std::string steps = "sleep 0.5; ";
    for (const std::string& k : keys) steps += "xdotool key --window $id " + k + "; sleep 0.5; ";
    steps += "xdotool key --window $id q; for i in $(seq 200); do kill -0 $pc 2>/dev/null || break; sleep 0.05; done";
    testkit::Xvfb x;
    if (x.display().empty()) {
        *log = "no Xvfb";
        return {};
    }
    testkit::Output r = testkit::in_window(x, dir, "--screenshots . --start-at " + start, nullptr, "^Korvalin - KORVALIN", steps);
    *log = r.text + "status " + std::to_string(r.status) + "\n";
    std::vector<uint32_t> out;
    std::regex saved("saved \\./[^ ]*-([0-9]+)\\.png and");
    for (auto m = std::sregex_iterator(log->begin(), log->end(), saved); m != std::sregex_iterator(); ++m)
        out.push_back(uint32_t(std::stoul((*m)[1])));
    return out;
}

TEST(Seek, EveryKeyShowsExactlyTheWholeShowsFrame) {
    ASSERT_TRUE(testkit::installed("Xvfb"));
    ASSERT_TRUE(testkit::installed("xdotool"));
    testkit::Run show = testkit::run_frames("KORVALIN", "whole", {}, testkit::show_dir());
    ASSERT_EQ(show.status, 0) << show.stderr_text;
    const show::Span& pause = show::ShowTimeline.spans[1];  // the launcher's first pause
    // Each case pauses first (F12 saves frame p) and ends with F12.
    // clang-format off
    struct Case {
        const char* name;
        std::string start;
        std::vector<std::string> keys;
        uint32_t (*expect)(uint32_t p);
    } cases[] = {
        {"',' while paused", "4000f", {"comma"}, [](uint32_t p) { return p - 1; }},
        {"',' twice, then ->", "4000f", {"comma", "comma", "Right"}, [](uint32_t p) { return seconds_on(p - 2, 5); }},
        {"<- into the launcher's pause", std::to_string(pause.first + 370) + "f", {"Left"},
         [](uint32_t p) { return seconds_on(p, -5); }},
        {"Home", "6000f", {"Home"}, [](uint32_t) { return 0u; }},
        {"-> near the end: the last frame", "8100f", {"Right"}, [](uint32_t) { return show::ShowFrames - 1; }},
        {"a held key: five <- at once, coalesced", "7000f", {"Left Left Left Left Left"},
         [](uint32_t p) {
             for (int i = 0; i < 5; ++i) p = seconds_on(p, -5);  // each 5 s from where the last one goes
             return p;
         }},
        {"a step, then ',' back to where it stood", "2000f", {"period", "comma"}, [](uint32_t p) { return p; }},
        {"half the speed, then ','", "3000f", {"bracketleft", "comma"}, [](uint32_t p) { return p - 1; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir(std::to_string(&c - cases));
        std::vector<std::string> keys = {"space", "F12"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        keys.push_back("F12");
        std::string log;
        std::vector<uint32_t> saved;
        // An X server that lost its display to another one started at the same time: once more.
        for (int again = 0; again < 3 && (again == 0 || log.find("cannot open a window") != std::string::npos); ++again)
            saved = shots(dir, c.start, keys, &log);
        ASSERT_EQ(saved.size(), 2u) << log;
        EXPECT_NE(log.find("status 0"), std::string::npos) << log;
        uint32_t want = c.expect(saved[0]);
        EXPECT_EQ(saved[1], want) << log;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.ends_with("-" + std::to_string(saved[1]) + ".png")) {
                testkit::Image shot = testkit::load_png(e.path().string()), frame = show.frame(saved[1]);
                EXPECT_TRUE(shot.pixels == frame.pixels && shot.palette == frame.palette)
                    << name << " is not the whole show's frame " << saved[1] << ": " << show.frame_path(saved[1]);
            }
        }
    }
}

}  // namespace
