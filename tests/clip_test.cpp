// Clips of the show: --start-at and --end-at in virtual time give exactly
// the whole show's frames, under the show's own numbers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "testkit.h"
#include "timeline.h"

namespace fs = std::filesystem;

namespace {

// The whole show's frames, made once for every test here.
const testkit::Run& whole_show() {
    static const testkit::Run run = testkit::run_frames("KORVALIN", "clip_whole", {}, testkit::show_dir());
    return run;
}

const show::Span& span_of(uint32_t program) { return show::part_span(program); }

TEST(Clip, HoldsTheWholeShowsFramesUnderTheirOwnNumbers) {
    const testkit::Run& show = whole_show();
    ASSERT_EQ(show.status, 0) << show.stderr_text;
    const show::Span& pause = show::ShowTimeline.spans[1];  // the launcher's first pause
    const show::Span& lattice = span_of(6);
    // clang-format off
    struct Case { std::string start, end; uint32_t first, last; } cases[] = {
        {"0",      "0",      0,                0},
        {"10f",    "12f",    10,               12},                // the title card
        {std::to_string(pause.first + 5) + "f", std::to_string(pause.first + 8) + "f",
                             pause.first + 5,  pause.first + 8},    // a launcher pause
        {"4000f",  "4010f",  4000,             4010},              // the point cloud
        {"cube",   std::to_string(span_of(5).first + 3) + "f",
                             span_of(5).first, span_of(5).first + 3},
        {std::to_string(lattice.first + 100) + "f", std::to_string(lattice.first + 104) + "f",
                             lattice.first + 100, lattice.first + 104},  // paced by its delays
        {"8190f",  "",       8190,             8191},              // to the end: the last frame
        {"8191f",  "8191f",  8191,             8191},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("--start-at " + c.start + " --end-at " + c.end);
        std::vector<std::string> extra = {"--start-at", c.start};
        if (!c.end.empty()) extra.insert(extra.end(), {"--end-at", c.end});
        testkit::Run clip = testkit::run_frames("KORVALIN", "clip_" + c.start, extra, testkit::show_dir());
        ASSERT_EQ(clip.status, 0) << clip.stderr_text;
        EXPECT_EQ(clip.stderr_text, "");
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(clip.dir)) files += e.is_regular_file();
        EXPECT_EQ(files, c.last + 1 - c.first);
        for (uint32_t n = c.first; n <= c.last; ++n) {
            ASSERT_TRUE(fs::exists(clip.frame_path(n))) << "frame " << n;
            ASSERT_EQ(testkit::file_bytes(clip.frame_path(n)), testkit::file_bytes(show.frame_path(n))) << "frame " << n;
        }
    }
}

// A start the run never reaches: said in one line once it has ended, status
// 2, and no file left.
TEST(Clip, AStartPastTheEndLeavesNoFile) {
    std::string dir = testkit::scratch_dir("clip_past");
    for (std::string out : {"--frames frames", "--record clip.mp4"}) {
        testkit::HostRun r = testkit::run_host(testkit::words("--start-at 8192f " + out), {.dir = dir});
        std::string said = r.out + r.err;
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(said, "korvalin-pc: --start-at '8192f': the run ended before frame 8192\n") << out;
        EXPECT_TRUE(fs::is_empty(dir)) << out;
    }
}

// A recorded clip holds exactly its frames: the point cloud's 1000.
TEST(Clip, ARecordingHoldsExactlyTheClipsFrames) {
    std::string dir = testkit::scratch_dir("clip_record");
    testkit::HostRun r =
        testkit::run_host(testkit::words("--record clip.mp4 --start-at cloud --end-at cloud"), {.dir = dir});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string count = testkit::shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " + dir + "/clip.mp4",
                                       true).text;
    EXPECT_EQ(count, std::to_string(span_of(4).frames()) + "\n");
    EXPECT_EQ(span_of(4).frames(), 1000u);
}

// The whole show's mp4 carries a chapter for each part, named, from the
// part's first frame.
TEST(Clip, AWholeShowsRecordingHasAChapterForEachPart) {
    std::string dir = testkit::scratch_dir("chapters");
    testkit::HostRun r = testkit::run_host({"--record", "show.mp4"}, {.dir = dir});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string chapters = testkit::shell("ffprobe -v error -show_chapters -show_entries chapter=start_time:chapter_tags=title "
                                          "-of csv=p=0 " + dir + "/show.mp4",
                                          true).text;
    // Each start names the part's first frame.
    std::string want, got;
    std::istringstream lines(chapters);
    for (std::string line; std::getline(lines, line);) {
        size_t comma = line.find(',');
        // the file keeps milliseconds: the part's first frame within one of them
        int64_t us = int64_t(std::stod(line.substr(0, comma)) * 1e6 + 0.5);
        uint32_t frame = show::frame_at_us(uint64_t(std::max<int64_t>(0, us - 1000)));
        while (int64_t(show::frame_us(frame)) < us - 1000) ++frame;
        got += std::to_string(frame) + line.substr(comma) + "\n";
    }
    for (uint32_t p = 1; p <= show::PartCount; ++p) want += std::to_string(span_of(p).first) + "," + show::title(p) + "\n";
    EXPECT_EQ(got, want) << chapters;
}

}  // namespace
