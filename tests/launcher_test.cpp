// The launcher's order and pauses, and the part files it passes over, seen as frames.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// Frames as runs: a colour of a filled graphics screen, or -1 for text mode.
std::vector<std::pair<int, int>> runs_of(const testkit::Run& run) {
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < run.frames; ++i) {
        testkit::Image f = run.frame(i);
        int kind = f.graphics() ? f.at(0, 0) : -1;
        if (runs.empty() || runs.back().first != kind) runs.push_back({kind, 0});
        ++runs.back().second;
    }
    return runs;
}

// A directory of seven stand-in parts; part N fills the screen with 40 + N.
std::string parts_dir(const std::string& name) {
    std::string dir = testkit::scratch_dir(name);
    testkit::stand_in_parts(dir, TEST_GUEST);
    return dir;
}

// What the launcher shows of seven stand-ins: 001 (pause) 002, which ends
// with 3, (pause) 003 004 (pause) 005, which crashes, 006 (pause) 007.
const std::vector<int> EveryPart = {41, -1, 42, -1, 43, 44, -1, 45, 46, -1, 47};

TEST(Launcher, RunsThePartsInOrderWithFourPauses) {
    testkit::Run run =
        testkit::run_frames("KORVALIN", "launcher", {}, parts_dir("launcher_work"), {"ignored", "arguments"});
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    auto runs = runs_of(run);
    ASSERT_EQ(runs.size(), EveryPart.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].first, EveryPart[i]);
        if (EveryPart[i] < 0) {
            EXPECT_GE(runs[i].second, 70);  // 1000 ms at 70.086 Hz
            EXPECT_LE(runs[i].second, 71);
        } else {
            EXPECT_EQ(runs[i].second, 5);
        }
    }
}

TEST(Launcher, WithNoPartsSpendsOnlyItsFourPauses) {
    testkit::Run run = testkit::run_frames("KORVALIN", "launcher_empty");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.stderr_text.find("holds no part program"), std::string::npos) << run.stderr_text;
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
    EXPECT_EQ(run.frames, 280u) << "4000 ms at 70.086 Hz";
    for (size_t i : {size_t(0), run.frames - 1}) EXPECT_FALSE(run.frame(i).graphics());
}

// A part that cannot be started, or that fails, is passed over without a
// word, and the show goes on.
struct BadPart {
    const char* name;
    int number;                        // which part file
    void (*make)(const std::string&);  // turns the stand-in at this path into the fault
    bool plays;                        // its frames are shown before it fails
};

void PrintTo(const BadPart& c, std::ostream* os) { *os << c.name; }

const BadPart BadParts[] = {
    {"missing", 4, [](const std::string& p) { fs::remove(p); }, false},
    {"directory", 4,
     [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
     },
     false},
    {"empty", 3,
     [](const std::string& p) {
         std::ofstream(p, std::ios::trunc).close();
         fs::permissions(p, fs::perms::owner_all);
     },
     false},
    {"no_run_bit", 6,
     [](const std::string& p) {
         std::ofstream(p, std::ios::trunc) << "#!/bin/sh\necho should not run\n";
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
     },
     false},
    {"exit_3", 2, [](const std::string&) {}, true},  // the stand-in 002 ends with 3
    {"crash", 5, [](const std::string&) {}, true},   // the stand-in 005 aborts
};

class BadPartFile : public testing::TestWithParam<BadPart> {};

TEST_P(BadPartFile, IsPassedOverAndTheLauncherEndsWithZero) {
    const BadPart& c = GetParam();
    std::string dir = parts_dir("parts");
    c.make(dir + "/KORVALIN.00" + std::to_string(c.number));
    testkit::Run run = testkit::run_frames("KORVALIN", "launcher", {}, dir);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    std::vector<int> expected;
    for (int kind : EveryPart)
        if (c.plays || kind != 40 + c.number) expected.push_back(kind);
    std::vector<int> kinds;
    for (auto [kind, length] : runs_of(run)) kinds.push_back(kind);
    EXPECT_EQ(kinds, expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadPartFile, testing::ValuesIn(BadParts),
                         [](const auto& info) { return std::string(info.param.name); });

// With KORVALIN.001 the launcher itself, 16 launchers run inside one another.
// The 16th is refused a 17th program, each with one line, whichever part it
// asks for; the 15 around it go on with their other parts.
TEST(Launcher, InsideItselfStopsSixteenDeepAndGoesOn) {
    std::string dir = parts_dir("nested_work");
    fs::remove(dir + "/KORVALIN.001");
    fs::create_symlink(testkit::show_dir() + "/KORVALIN", dir + "/KORVALIN.001");
    testkit::Run run = testkit::run_frames("KORVALIN", "launcher_nested", {}, dir);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    std::string refused;
    for (int n = 1; n <= 7; ++n)
        refused += "KORVALIN.001: KORVALIN.00" + std::to_string(n) + " skipped: programs nested 16 deep\n";
    EXPECT_EQ(run.stderr_text, refused);
    int part_2 = 0;
    for (auto [kind, length] : runs_of(run)) part_2 += kind == 42;
    EXPECT_EQ(part_2, 15) << "each launcher but the innermost went on with KORVALIN.002";
}

}  // namespace
