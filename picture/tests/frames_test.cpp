// frames_test.cpp: KORVALIN.001 under korvalin-pc in virtual time.
//
// Only the counted loops move the clock: item i of the code is drawn once
// its pause ends at i item pauses, the palette comes after two long pauses
// more, text mode after twenty more. File n is the screen at the start of
// retrace n + 1, before anything drawn at that very tick. The part runs under
// a guest that waits one retrace after it, so the last file is the text
// screen the part leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "card_code.h"
#include "device.h"
#include "guest.h"
#include "reveal.h"
#include "testkit.h"

namespace {

constexpr uint64_t ItemTicks = 50 * device::TicksEmptyLoop;
constexpr uint64_t LongTicks = 65000 * device::TicksPushPopLoop;
constexpr double RetracesPerSecond = double(device::TicksPerSecond) / device::TicksPerRetrace;

struct Timeline {
    CardCode code = walk_card_code(PictureFile, PictureFileSize);
    uint64_t items = code.pixels_after.size() + 1;  // and the marker
    uint64_t palette_at = items * ItemTicks + 2 * LongTicks;
    uint64_t text_at = palette_at + 20 * LongTicks;

    static uint64_t tick_of(size_t file) { return (file + 1) * device::TicksPerRetrace; }
    // Visible pixels the part has drawn when file n is scanned out.
    uint32_t pixels_in(size_t file) const {
        uint64_t drawn = std::min<uint64_t>((tick_of(file) - 1) / ItemTicks, code.pixels_after.size());
        return drawn == 0 ? 0 : code.pixels_after[drawn - 1];
    }
    bool true_colours(size_t file) const { return palette_at < tick_of(file); }
    bool text(size_t file) const { return text_at < tick_of(file); }
};

// Each test runs the part afresh, in its own scratch directory.
class PictureFrames : public testing::Test {
protected:
    void SetUp() override {
        run_ = testkit::run_frames(RUN_THEN_WAIT, "frames", {}, "", {testkit::show_dir() + "/KORVALIN.001"});
        ASSERT_EQ(run_.status, 0) << run_.stderr_text;
    }
    testkit::Run run_;
    Timeline time_;
};

bool has_default_palette(const testkit::Image& f) {
    uint8_t dac[256][3];
    device::default_palette(dac);
    for (int i = 0; i < 256; ++i) {
        testkit::Rgb6 c = testkit::dac6(f, i);
        if (c.r != dac[i][0] || c.g != dac[i][1] || c.b != dac[i][2]) return false;
    }
    return true;
}

bool has_card_palette(const testkit::Image& f, const Timeline& t) {
    const uint8_t* p = card_palette(PictureFile, t.code);
    for (int i = 0; i < 256; ++i) {
        testkit::Rgb6 c = testkit::dac6(f, i);
        if (c.r != p[3 * i] >> 2 || c.g != p[3 * i + 1] >> 2 || c.b != p[3 * i + 2] >> 2) return false;
    }
    return true;
}

TEST_F(PictureFrames, EveryFrameShowsWhatTheRuleDrewByThen) {
    size_t expected_files = time_.text_at / device::TicksPerRetrace + 1;  // and the retrace after
    ASSERT_EQ(run_.frames, expected_files);
    for (size_t n = 0; n < run_.frames; ++n) {
        SCOPED_TRACE("file " + std::to_string(n));
        testkit::Image f = run_.frame(n);
        if (time_.text(n)) {
            EXPECT_FALSE(f.graphics());
            continue;
        }
        ASSERT_TRUE(f.graphics());
        uint32_t drawn = time_.pixels_in(n);
        ASSERT_TRUE(std::equal(f.pixels.begin(), f.pixels.begin() + drawn, time_.code.pixels.begin()));
        ASSERT_EQ(std::count(f.pixels.begin() + drawn, f.pixels.end(), 0), 64000 - drawn) << "black below";
        ASSERT_TRUE(time_.true_colours(n) ? has_card_palette(f, time_) : has_default_palette(f));
    }
}

TEST_F(PictureFrames, BuildsUpHoldsTurnsTrueHoldsTenTimesAsLongEndsInText) {
    size_t complete = 0, switched = 0, text = 0;
    while (time_.pixels_in(complete) < 64000) ++complete;
    while (!time_.true_colours(switched)) ++switched;
    while (!time_.text(text)) ++text;
    ASSERT_EQ(text + 1, run_.frames) << "one text frame, the last";
    EXPECT_LT(time_.pixels_in(0), 64000 / 100) << "starts near the top";
    EXPECT_NEAR(complete / RetracesPerSecond, 3.0, 0.25) << "seconds of build-up";
    double before = double(switched - complete), after = double(text - switched);
    EXPECT_NEAR(before / RetracesPerSecond, 1.0, 0.05) << "seconds held in the default colours";
    EXPECT_NEAR(after / before, 10.0, 0.2);

    // the switch: same pixels, every colour changed at once
    testkit::Image last_default = run_.frame(switched - 1), first_true = run_.frame(switched);
    EXPECT_TRUE(has_default_palette(last_default));
    EXPECT_TRUE(has_card_palette(first_true, time_));
    EXPECT_EQ(last_default.pixels, first_true.pixels);
    EXPECT_EQ(run_.frame(text).width, 640);

    EXPECT_EQ(testkit::compare_golden(run_.frame(complete / 2), "picture_building"), "");
    EXPECT_EQ(testkit::compare_golden(last_default, "picture_default_colours"), "");
    EXPECT_EQ(testkit::compare_golden(first_true, "picture_true_colours"), "");
}

}  // namespace
