// The whole show, run headless in virtual time, seen as a viewer sees it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(WholeShow, PlaysEveryPartInOrderWithItsPausesExactlyAsEachPlaysAlone) {
    for (int n = 1; n <= 7; ++n) {
        std::string part = testkit::show_dir() + "/KORVALIN.00" + std::to_string(n);
        ASSERT_TRUE(fs::exists(part)) << part << " is missing: the show has seven parts";
    }
    testkit::Run show = testkit::run_frames("KORVALIN", "show", {}, testkit::show_dir());
    ASSERT_EQ(show.status, 0) << show.stderr_text;
    EXPECT_EQ(show.stderr_text, "");

    // Segments of the show: a part (or two that follow each other without a
    // pause), then 70 or 71 text frames of a pause.
    const std::vector<std::vector<int>> segments = {{1}, {2}, {3, 4}, {5, 6}, {7}};
    size_t at = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        for (int n : segments[s]) {
            SCOPED_TRACE("KORVALIN.00" + std::to_string(n));
            testkit::Run alone = testkit::run_frames("KORVALIN.00" + std::to_string(n), "part" + std::to_string(n));
            ASSERT_EQ(alone.status, 0);
            ASSERT_GT(alone.frames, 0u);
            // Parts paced by the retrace or by counted loops play the same
            // frames wherever they start; the lattice parts' 25 ms delays
            // fall on other moments of the retrace, so only their length is
            // compared.
            bool retrace_paced = n <= 5;
            size_t frames = retrace_paced ? alone.frames : 0;
            for (size_t i = 0; i < frames; ++i)
                ASSERT_EQ(bytes_of(show.frame_path(at + i)), bytes_of(alone.frame_path(i))) << "frame " << i;
            if (!retrace_paced) {
                while (at + frames < show.frames && show.frame(at + frames).graphics()) ++frames;
                EXPECT_NEAR(double(frames), double(alone.frames), 1.0);
            }
            at += frames;
        }
        if (s + 1 == segments.size()) break;
        size_t pause = 0;
        while (at + pause < show.frames && !show.frame(at + pause).graphics()) ++pause;
        EXPECT_GE(pause, 70u) << "pause " << s;
        EXPECT_LE(pause, 71u) << "pause " << s;
        at += pause;
    }
    EXPECT_EQ(at, show.frames) << "nothing after the last part";
}

}  // namespace
