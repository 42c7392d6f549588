// The KORVALIN_TIMING trace holds the real-time waits of what was played:
// after a replay to the start asked for, and up to the host's end of the
// show; a show in virtual time keeps none.
#include <gtest/gtest.h>
#include <sstream>

#include "testkit.h"
#include "timeline.h"

namespace {

struct Waits {
    size_t retraces = 0, runs = 0;
    int64_t first = 0, last = 0;  // the retrace waits' deadlines, ns
};

// The retrace waits and run lines of `program` in a trace.
Waits waits_of(const std::string& trace, const std::string& program) {
    Waits w;
    std::istringstream in(trace);
    std::string who, kind;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int64_t deadline = 0;
        words >> who >> kind >> deadline;
        if (who != program) continue;
        w.runs += kind == "run";
        if (kind != "retrace") continue;
        if (w.retraces++ == 0) w.first = deadline;
        w.last = deadline;
    }
    return w;
}

TEST(TimingTrace, HoldsTheWaitsOfWhatWasPlayedInRealTime) {
    const std::string cloud = std::to_string(show::part_span(4).first), alone = testkit::show_dir() + "/KORVALIN.004";
    const int64_t period_ns = int64_t(device::ticks_to_ns(device::TicksPerRetrace));
    struct Case {
        const char* name;
        std::string options;
        uint32_t frames;  // the cloud's frames played in real time, a retrace wait each; 0: no trace
    } cases[] = {
        {"the show after a replay into the cloud, ended by the host",
         "--display none --start-at " + cloud + "f --end-at " + std::to_string(show::part_span(4).first + 100) + "f",
         100},
        {"the cloud alone from its start, ended by the host", "--display none --end-at 100f " + alone, 100},
        {"virtual time", "--frames frames --start-at " + cloud + "f --end-at " + cloud + "f", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir(std::to_string(&c - cases)), trace = dir + "/trace";
        testkit::HostRun r =
            testkit::run_host(testkit::words(c.options), {.dir = dir, .env = {"KORVALIN_TIMING=" + trace}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = testkit::file_bytes(trace);
        if (c.frames == 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        Waits w = waits_of(text, "KORVALIN.004");
        EXPECT_EQ(w.runs, 1u) << text;
        ASSERT_GE(w.retraces, 2u) << text;
        // A wait a retrace from the first frame after the start to the
        // host's end, a moment after the last frame: none for the replay.
        // (A program started on a busy machine may begin some retraces late.)
        int64_t covered = (w.last - w.first) / period_ns + 1;
        EXPECT_GE(covered, int64_t(c.frames) * 3 / 4) << text;
        EXPECT_LE(covered, int64_t(c.frames) + 30) << text;
    }
}

}  // namespace
