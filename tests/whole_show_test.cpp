// The whole show, run headless in virtual time, seen as a viewer sees it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "testkit.h"
#include "timeline.h"

namespace fs = std::filesystem;

namespace {

// Each program on screen where the timeline says: the parts in order, each
// as it plays alone, the launcher's pauses in text mode between them.
TEST(WholeShow, PlaysEveryPartInOrderWithItsPausesExactlyAsEachPlaysAlone) {
    for (uint32_t p = 1; p <= show::PartCount; ++p) {
        std::string part = testkit::show_dir() + "/" + show::Programs[p].file;
        ASSERT_TRUE(fs::exists(part)) << part << " is missing: the show has " << show::PartCount << " parts";
    }
    testkit::Run show = testkit::run_frames("KORVALIN", "show", {}, testkit::show_dir());
    ASSERT_EQ(show.status, 0) << show.stderr_text;
    EXPECT_EQ(show.stderr_text, "");

    size_t at = 0;
    for (const show::Span& span : show::ShowTimeline.spans) {
        SCOPED_TRACE(show::title(span.program) + " from frame " + std::to_string(span.first));
        EXPECT_EQ(span.first, at);
        if (span.program == show::Launcher) {  // a pause: text frames
            size_t pause = 0;
            while (at + pause < show.frames && !show.frame(at + pause).graphics()) ++pause;
            EXPECT_EQ(pause, span.frames());
            at += pause;
            continue;
        }
        const char* file = show::Programs[span.program].file;
        testkit::Run alone = testkit::run_frames(file, std::string("alone_") + file);
        ASSERT_EQ(alone.status, 0);
        ASSERT_GT(alone.frames, 0u);
        EXPECT_EQ(alone.frames, show::frames_alone(span.program));
        // Parts paced by the retrace or by counted loops play the same
        // frames wherever they start; the lattice parts' 25 ms delays
        // fall on other moments of the retrace, so only their length is
        // compared.
        bool same_frames = show::Programs[span.program].pacing == show::Pacing::frames;
        size_t frames = same_frames ? alone.frames : 0;
        for (size_t i = 0; i < frames; ++i)
            ASSERT_EQ(testkit::file_bytes(show.frame_path(at + i)), testkit::file_bytes(alone.frame_path(i))) << "frame " << i;
        if (!same_frames) {
            while (at + frames < show.frames && show.frame(at + frames).graphics()) ++frames;
            EXPECT_NEAR(double(frames), double(alone.frames), 1.0);
        }
        EXPECT_EQ(frames, span.frames());
        at += frames;
    }
    EXPECT_EQ(at, show.frames) << "nothing after the last part";
    EXPECT_EQ(show.frames, show::ShowFrames);
}

}  // namespace
