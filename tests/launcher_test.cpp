// The launcher's order and pauses, seen as frames.
#include <filesystem>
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

TEST(Launcher, RunsThePartsInOrderWithFourPausesAndIgnoresFailures) {
    std::string dir = testkit::scratch_dir("launcher_work");
    for (int n : {1, 2, 3, 5, 6, 7}) {  // 004 missing
        fs::path to = fs::path(dir) / ("KORVALIN.00" + std::to_string(n));
        fs::copy_file(TEST_GUEST, to);
        if (n == 6) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);  // not executable
    }
    testkit::Run run = testkit::run_frames("KORVALIN", "launcher", {}, dir, {"ignored", "arguments"});
    EXPECT_EQ(run.status, 0) << run.stderr_text;

    // 001 (pause) 002, ends with 3 (pause) 003, 004 missing (pause) 005 crashes,
    // 006 not executable (pause) 007.
    std::vector<int> expected = {41, -1, 42, -1, 43, -1, 45, -1, 47};
    auto runs = runs_of(run);
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].first, expected[i]);
        if (expected[i] < 0) {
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

}  // namespace
