// The show's timeline: its table of programs, frames as times, WHEN, clips
// and speeds. Where the spans meet the running show: tests/whole_show_test.cpp.
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "when.h"

namespace {

using show::Edge;
using show::Launcher;
using show::NoEnd;
using show::ShowFrames;

// The launcher is checked apart from the parts because it has no number in its file name. The
// parts count from 1, so an index into Programs is also the number in the file name, and the rest
// of the test relies on that.
TEST(Timeline, ProgramTableNamesEachPartOnceInTheLaunchersOrder) {
    EXPECT_EQ(std::string(show::Programs[Launcher].file), "KORVALIN");
    // The key is a name or a word and the value is the program that first claimed it. A name
    // shared by two programs would make a WHEN resolve to the earlier one, as parse_when takes the
    // first match in table order.
    std::map<std::string, uint32_t> named;  // each name and word, once, to one program
    for (uint32_t p = 0; p < show::ProgramCount; ++p)
        for (const char* n : {show::Programs[p].name, show::Programs[p].word})
            if (n) {
                std::string key = n;
                // Folds case and spaces much as parse_when does, so "Wire Cube" and "wire-cube"
                // count as one key here and a clash between them is found.
                for (char& c : key) c = c == ' ' ? '-' : char(tolower(c));
                // emplace leaves an existing entry alone and returns it. A program may therefore
                // repeat its own key, with name and word alike, but a key already held by another
                // program gives that program's index and fails.
                EXPECT_EQ(named.emplace(key, p).first->second, p) << key;
            }
    for (uint32_t p = 1; p <= show::PartCount; ++p) {
        char file[16];
        snprintf(file, sizeof file, "KORVALIN.%03u", p);
        EXPECT_EQ(std::string(show::Programs[p].file), file);
        // The directory part must be dropped before the comparison, since the table holds bare
        // file names.
        EXPECT_EQ(show::program_of_file(std::string("./build/show/") + file), int32_t(p));
        EXPECT_NE(show::Programs[p].word, nullptr) << file;
    }
    EXPECT_EQ(show::title(5), "KORVALIN.005 \u00b7 wire cube");
    EXPECT_EQ(show::program_of_file("KORVALIN"), int32_t(Launcher));
    // A well-formed name whose number lies past the last part is as unknown as a name of another
    // kind: both give -1, not the launcher's 0.
    EXPECT_EQ(show::program_of_file("KORVALIN.008"), -1);
    EXPECT_EQ(show::program_of_file("test_guest"), -1);
}

// The spans tile the show from frame 0 to its last, in the launcher's
// order; a pause of a second shows 70 or 71 retraces of 70.086 Hz.
TEST(Timeline, SpansTileTheShowInTheLaunchersOrder) {
    // next is the frame at which the coming span has to start, and parts is the number of the last
    // part seen. Both carry over from span to span, which is what shows gaps, overlaps and parts
    // out of order.
    uint32_t next = 0, parts = 0;
    for (uint32_t i = 0; i < show::SpanCount; ++i) {
        const show::Span& s = show::ShowTimeline.spans[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.program, show::Sequence[i]);
        EXPECT_EQ(s.first, next);
        // Written with last + 1 rather than first - 1, because the frames are unsigned and the
        // first span starts at 0.
        EXPECT_GE(s.last + 1, s.first);
        next = s.last + 1;
        // A span of the launcher's is a pause. It has no part number to check, so it leaves the
        // count of parts as it is.
        if (s.program == Launcher) {
            EXPECT_GE(s.frames(), 70u);
            EXPECT_LE(s.frames(), 71u);
            continue;
        }
        // Parts must come as 1, 2, 3 and so on with none repeated or left out; the increment comes
        // first because part 1 is the first expected.
        EXPECT_EQ(s.program, ++parts);
        // Addresses are compared, not contents: part_span must hand out the timeline's own entry,
        // so that a pointer from span_at and one from part_span can be the same.
        EXPECT_EQ(&show::part_span(s.program), &s);
        // A part paced by delays shows one retrace more or less than alone,
        // by where in a retrace it starts; the others, the same.
        bool delays = show::Programs[s.program].pacing == show::Pacing::delays;
        // The counts are unsigned, so they are turned into doubles before the difference is taken;
        // one retrace fewer would otherwise wrap to a huge number.
        EXPECT_NEAR(double(s.frames()), double(show::frames_alone(s.program)), delays ? 1.0 : 0.0);
    }
    EXPECT_EQ(parts, show::PartCount);
    // next is one past the last span's end, so this ties the end of the tiling to the length of
    // the show: 8192 frames, the last being 8191.
    EXPECT_EQ(next, ShowFrames);
    EXPECT_EQ(ShowFrames, 8192u);
    EXPECT_EQ(show::frames_alone(6), 1226u);  // 17.5 s from tick 0: 1226.5 retraces
    EXPECT_EQ(show::frames_alone(7), 630u);   // 9 s: 630.8 retraces
}

// The three lookups differ most in a pause. At frame 975 span_at gives the launcher (0), part_from
// skips it for part 2, and next_part gives that same part's start, 1045. On frame 1045 itself part
// 2 has begun, so next_part moves on to 2695.
TEST(Timeline, WhatIsOnScreenAtAFrame) {
    // clang-format off
    struct Case { uint32_t frame; int span_program; int part_from; int next_first; } cases[] = {
        {0,    1, 1, 1045},  // the title card opens the show
        {974,  1, 1, 1045},  // its last frame
        {975,  0, 2, 1045},  // the launcher's first pause
        {1044, 0, 2, 1045},
        {1045, 2, 2, 2695},
        {3194, 3, 3, 3195},  // the quad's last frame: the cloud follows with no pause
        {3195, 4, 4, 4265},
        {6264, 5, 5, 6265},
        {7560, 0, 7, 7561},
        {7561, 7, 7, -1},    // the last part: no part after it
        {8191, 7, 7, -1},    // the show's last frame
        {ShowFrames, -1, -1, -1},  // past the end
        {9000, -1, -1, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const show::Span* on = show::span_at(c.frame);
        const show::Span* part = show::part_from(c.frame);
        const show::Span* next = show::next_part(c.frame);
        // A missing span is shown as -1 because 0 is already taken: it is the launcher, and so a
        // pause.
        EXPECT_EQ(on ? int(on->program) : -1, c.span_program);
        EXPECT_EQ(part ? int(part->program) : -1, c.part_from);
        EXPECT_EQ(next ? int(next->first) : -1, c.next_first);
    }
}

// A frame's time names it again, exactly, for every frame; frame n is on
// screen from n * 1796/125875 s.
TEST(Timeline, FrameAndShowTimeMapBothWays) {
    // The loop runs 100 frames past the end because the conversions know nothing of the show's
    // length; they must hold there too.
    for (uint32_t n = 0; n < ShowFrames + 100; ++n) {
        // ASSERT stops at the first frame that fails, where EXPECT could report thousands of them.
        ASSERT_EQ(show::frame_at_us(show::frame_us(n)), n);
        if (n > 0) {
            // The microsecond before must still belong to the frame before, which proves that
            // frame_us gives the first one of frame n and not just one inside it. Frame 0 is left
            // out, as 0 - 1 would wrap.
            ASSERT_EQ(show::frame_at_us(show::frame_us(n) - 1), n - 1);
        }
        uint32_t back = 0;
        std::string why;
        // The printed seconds are rounded up to a millisecond and must still read as the same
        // frame. Frame 1 begins at 14269 us and prints as "0.015"; 15000 us is still short of
        // frame 2.
        ASSERT_TRUE(show::parse_when(show::seconds_text(n), Launcher, Edge::start, &back, &why)) << why;
        ASSERT_EQ(back, n) << show::seconds_text(n);
    }
    EXPECT_EQ(show::frame_us(1), 14269u);  // 14268.52 us, rounded up
    // Show time 0 is one retrace into the clock, so even frame 0 has a tick above zero.
    EXPECT_EQ(show::frame_ticks(0), device::TicksPerRetrace);
    // clang-format off
    struct Case { uint32_t frame; const char* clock; const char* seconds; } cases[] = {
        {0,    "0:00.0", "0.000"},
        {70,   "0:00.9", "0.999"},   // 0.99877 s
        {71,   "0:01.0", "1.014"},   // 1.01304 s
        {4001, "0:57.0", "57.087"},  // 57.0868 s
        {4205, "0:59.9", "59.998"},  // 59.9975 s
        {4206, "1:00.0", "60.012"},  // 60.0117 s
        {8191, "1:56.8", "116.871"}, // 116.8702 s
    };
    // clang-format on
    for (const Case& c : cases) {
        // The two texts round in opposite ways, so only the seconds lead back to the frame. Frame
        // 4001 reads "0:57.0" on the clock, but 57 s as a WHEN means frame 3994.
        EXPECT_EQ(show::clock_text(c.frame), c.clock) << c.frame;
        EXPECT_EQ(show::seconds_text(c.frame), c.seconds) << c.frame;
    }
}

// clang-format off
struct WhenCase { const char* text; int32_t run; Edge edge; int64_t frame; const char* says; };
// A row with a null says must be accepted and give frame. In the others says is a piece of the
// reason for the refusal, and the -1 in frame is not looked at. run is the program being played:
// Launcher for the whole show, a part's number for that part alone, -1 for none of them.
const WhenCase WhenCases[] = {
    {"0",             Launcher, Edge::start, 0,    nullptr},
    {"0f",            Launcher, Edge::start, 0,    nullptr},
    {"0:00",          Launcher, Edge::start, 0,    nullptr},
    {"0.014268",      Launcher, Edge::start, 0,    nullptr},  // frame 1 begins at 14268.52 us
    {"0.014269",      Launcher, Edge::start, 1,    nullptr},
    {"57.1",          Launcher, Edge::start, 4001, nullptr},
    {"0:57.1",        Launcher, Edge::start, 4001, nullptr},
    {"0:0:57.1",      Launcher, Edge::start, 4001, nullptr},
    {"57.1000000000", Launcher, Edge::start, 4001, nullptr},  // zeros past the sixth decimal say nothing
    {"57.",           Launcher, Edge::start, 3994, nullptr},
    {".5",            Launcher, Edge::start, 35,   nullptr},
    {"1:5",           Launcher, Edge::start, 4555, nullptr},  // 65 s
    {"4000f",         Launcher, Edge::start, 4000, nullptr},
    {"4000F",         Launcher, Edge::start, 4000, nullptr},
    {"975f",          Launcher, Edge::start, 975,  nullptr},  // the first pause
    {"8191f",         Launcher, Edge::start, 8191, nullptr},  // the last frame
    {"9000f",         Launcher, Edge::start, 9000, nullptr},  // past the end: said when the show ends
    {"200",           Launcher, Edge::start, 14017, nullptr},
    {"cube",          Launcher, Edge::start, 4265, nullptr},
    {"cube",          Launcher, Edge::end,   6264, nullptr},  // as an end, its last frame
    {"Wire Cube",     Launcher, Edge::start, 4265, nullptr},
    {"wire_cube",     Launcher, Edge::start, 4265, nullptr},
    {"KORVALIN.005",  Launcher, Edge::start, 4265, nullptr},
    {"korvalin.005",  Launcher, Edge::start, 4265, nullptr},
    {"card",          Launcher, Edge::start, 0,    nullptr},
    {"cloud",         Launcher, Edge::start, 3195, nullptr},
    {"lattice-b",     Launcher, Edge::end,   8191, nullptr},
    {"lattice A",     Launcher, Edge::start, 6265, nullptr},
    {"KORVALIN",      Launcher, Edge::start, 0,    nullptr},
    {"KORVALIN",      Launcher, Edge::end,   8191, nullptr},
    {"cube",          5,        Edge::start, 0,    nullptr},  // a part alone counts from its own start
    {"cube",          5,        Edge::end,   1999, nullptr},
    {"lattice-a",     6,        Edge::end,   1225, nullptr},
    {"100f",          3,        Edge::start, 100,  nullptr},
    {"cube",          3,        Edge::start, -1,   "names KORVALIN.005 \u00b7 wire cube, which this run does not play"},
    {"cube",          -1,       Edge::start, -1,   "which this run does not play"},
    {"KORVALIN",      4,        Edge::start, -1,   "which this run does not play"},
    {"",              Launcher, Edge::start, -1,   "empty: give seconds"},
    {"-1",            Launcher, Edge::start, -1,   "before the start"},
    {"-1f",           Launcher, Edge::start, -1,   "before the start"},
    {"+5",            Launcher, Edge::start, -1,   "not a time"},
    {"x",             Launcher, Edge::start, -1,   "not a time"},
    {"lattice",       Launcher, Edge::start, -1,   "not a time"},
    {" 57",           Launcher, Edge::start, -1,   "not a time"},
    {"57 ",           Launcher, Edge::start, -1,   "not a time"},
    {"57,1",          Launcher, Edge::start, -1,   "not a time"},
    {"1e3",           Launcher, Edge::start, -1,   "not a time"},
    {"0x10",          Launcher, Edge::start, -1,   "not a time"},
    {"nan",           Launcher, Edge::start, -1,   "not a time"},
    {".",             Launcher, Edge::start, -1,   "not a time"},
    {"1.2.3",         Launcher, Edge::start, -1,   "not a time"},
    {":57",           Launcher, Edge::start, -1,   "not a time"},
    {"1:",            Launcher, Edge::start, -1,   "not a time"},
    {"1::00",         Launcher, Edge::start, -1,   "not a time"},
    {"1:2:3:4",       Launcher, Edge::start, -1,   "not a time"},
    {"1:123",         Launcher, Edge::start, -1,   "not a time"},
    {"1:60",          Launcher, Edge::start, -1,   "run 0 to 59"},
    {"1:75:00",       Launcher, Edge::start, -1,   "run 0 to 59"},
    {"f",             Launcher, Edge::start, -1,   "not a frame number"},
    {"1.5f",          Launcher, Edge::start, -1,   "not a frame number"},
    {"100000000f",    Launcher, Edge::start, -1,   "too late"},
    {"1000000",       Launcher, Edge::start, -1,   "too late"},
    {"99999999999999999999999", Launcher, Edge::start, -1, "too late"},
    {"999999:00",     Launcher, Edge::start, -1,   "too late"},
    {"1.1234567",     Launcher, Edge::start, -1,   "at most 6 decimals"},
};
// clang-format on

TEST(Timeline, WhenMeansTheFrameOnScreenThenOrIsRefusedWithAReason) {
    // A time is cut down to the frame on screen, not rounded to the nearest: 57.1 s is 4001.9
    // retraces and means frame 4001, and 65 s is 4555.6 and means 4555.
    for (const WhenCase& c : WhenCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in run " + std::to_string(c.run));
        // A mark that no accepted row expects, so a frame written before a refusal, or not written
        // on success, shows up.
        uint32_t frame = 12345;
        std::string why;
        bool ok = show::parse_when(c.text, c.run, c.edge, &frame, &why);
        EXPECT_EQ(ok, c.says == nullptr) << why;
        if (c.says) {
            // Only a piece of the text is looked for, since a reason may go on with the list of
            // accepted forms.
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            // The reason has to stay on one line, so that a caller can print it within a message
            // of its own.
            EXPECT_EQ(why.find('\n'), std::string::npos);
            EXPECT_EQ(frame, 12345u) << "a refused WHEN leaves the frame alone";
        } else {
            // Compared as 64-bit signed numbers, the type of the table's column, which also has to
            // hold -1.
            EXPECT_EQ(int64_t(frame), c.frame);
        }
    }
}

// The page's #t=: a range with both ends inclusive, as --start-at and --end-at.
TEST(Timeline, FragmentsAreRangesOfWhen) {
    // clang-format off
    struct Case { const char* text; int64_t first, last; const char* says; } cases[] = {
        {"40,50",         2803, 3504,  nullptr},
        {"45.6,59.85",    3195, 4194,  nullptr},  // exactly the point cloud
        {"cloud,cloud",   3195, 4194,  nullptr},
        {"100f,100f",     100,  100,   nullptr},  // one frame
        {"npt:40,50",     2803, 3504,  nullptr},
        {",50",           0,    3504,  nullptr},
        {"40,",           2803, NoEnd, nullptr},
        {"40",            2803, NoEnd, nullptr},
        {"cube",          4265, NoEnd, nullptr},
        {"cube,cube",     4265, 6264,  nullptr},
        {"4000f,0:57.1",  4000, 4001,  nullptr},
        {"",              -1,   -1,    "t=: empty"},
        {",",             -1,   -1,    "t=,: empty"},
        {"40,50,60",      -1,   -1,    "more than two ends"},
        {"50,40",         -1,   -1,    "the end comes before the start"},
        {"40,junk",       -1,   -1,    "t=40,junk: junk: not a time"},
        {"npt:",          -1,   -1,    "empty"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both ends start at 7, which no accepted row expects, so a range given without a start
        // must really be set to 0 and one without an end to NoEnd.
        show::Clip clip{7, 7};
        std::string why;
        bool ok = show::parse_fragment(c.text, Launcher, &clip, &why);
        EXPECT_EQ(ok, c.says == nullptr) << why;
        if (c.says) {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            // A refusal must leave the caller's clip as it was, also when the start was good and
            // the end was not, as in "40,junk".
            EXPECT_EQ(clip.first, 7u);
        } else {
            EXPECT_EQ(int64_t(clip.first), c.first);
            // A name at the end of a range means its last frame, which is why "cube,cube" covers
            // 4265 to 6264 and not one frame.
            EXPECT_EQ(int64_t(clip.last), c.last);
        }
    }
}

// The last text in each list repeats because a step beyond the slowest or fastest speed stays
// there instead of wrapping or failing.
TEST(Timeline, SpeedsHalveAndDoubleFromAnEighthToFourTimes) {
    show::Speed s;
    EXPECT_EQ(show::speed_text(s), "1x");
    const char* slower[] = {"1/2x", "1/4x", "1/8x", "1/8x"};
    // s is assigned within the call, so each step starts from the speed the one before it reached.
    for (const char* t : slower) EXPECT_EQ(show::speed_text(s = show::slower(s)), t);
    // Back to 1x, or the faster steps would start from 1/8x.
    s = {};
    const char* faster[] = {"2x", "4x", "4x"};
    for (const char* t : faster) EXPECT_EQ(show::speed_text(s = show::faster(s)), t);
    // The retrace clock at that rate: a second of show takes 8 s at 1/8x, 0.25 s at 4x.
    EXPECT_EQ(show::real_ns(1'000'000'000, {-3}), 8'000'000'000);
    // At log2 = 2 the show runs four times as fast, so real time is show time / 4. show_ns undoes
    // it, and the two lines below check both directions of the scale.
    EXPECT_EQ(show::real_ns(1'000'000'000, {2}), 250'000'000);
    EXPECT_EQ(show::show_ns(250'000'000, {2}), 1'000'000'000);
    EXPECT_EQ(show::show_ns(8'000'000'000, {-3}), 1'000'000'000);
    EXPECT_EQ(show::real_ns(7, {1}), 3);  // rounds down

    // clang-format off
    struct Case { const char* text; int log2; } cases[] = {
        {"1/8", -3}, {"0.125", -3}, {".125", -3}, {"1/4", -2}, {"0.25x", -2}, {"2/4", -1}, {"0.5", -1},
        {"1", 0}, {"1x", 0}, {"1.0", 0}, {"2X", 1}, {"4", 2}, {"4.000", 2},
        {"3", 99}, {"8", 99}, {"1/16", 99}, {"0", 99}, {"", 99}, {"x", 99}, {"1/0", 99}, {"-1", 99},
        {"0.3", 99}, {"1e0", 99}, {"/2", 99}, {"1/", 99}, {"99999999999999999999", 99}, {"1 ", 99},
    };
    // clang-format on
    for (const Case& c : cases) {
        // 5 lies outside the range of speeds, -3 to 2, so it can't be mistaken for a result. The
        // 99 in the table marks a text to be refused.
        show::Speed got{5};
        bool ok = show::parse_speed(c.text, &got);
        EXPECT_EQ(ok, c.log2 != 99) << c.text;
        // After a refusal the caller's speed must still be the one it had.
        EXPECT_EQ(got.log2, ok ? c.log2 : 5) << c.text;
    }
}

}  // namespace
