// The device's platform-neutral rules: the clock's conversions and the text
// screen's picture.
#include <gtest/gtest.h>

#include "device.h"
#include "show.h"

namespace {

// A tick is 40000/1007 ns: ticks -> ns -> ticks gives the same ticks, and
// ticks_to_ns(t) is the first nanosecond of tick t, so a sleep to it wakes
// at tick t, never at t - 1.
TEST(Clock, TicksToNanosecondsAndBackGiveTheSameTicks) {
    const uint64_t T = device::TicksPerRetrace;
    const uint64_t cases[] = {1,
                              2,
                              25,
                              26,
                              1007,
                              1008,
                              40000,
                              device::TicksPerPulse,
                              T - 1,
                              T,
                              T + 1,
                              device::TicksPerMs,
                              device::TicksPerSecond,
                              show::ShowFrames * T,
                              show::ShowFrames * T + 13,
                              3'000'000'000'000};
    for (uint64_t t : cases) {
        int64_t ns = device::ticks_to_ns(t);
        EXPECT_EQ(device::ns_to_ticks(ns), t) << "tick " << t;
        EXPECT_EQ(device::ns_to_ticks(ns - 1), t - 1) << "the nanosecond before tick " << t;
    }
    EXPECT_EQ(device::ticks_to_ns(0), 0);
    EXPECT_EQ(device::ticks_to_ns(1007), 40000);
    EXPECT_EQ(device::ticks_to_ns(T), 14'268'124);  // 359200 * 40000 / 1007 = 14268123.1, rounded up
}

TEST(Clock, RetracePeriodIsOneFraction) {
    EXPECT_EQ(device::RetracePeriodNum, 1796u);
    EXPECT_EQ(device::RetracePeriodDen, 125875u);
    EXPECT_EQ(device::retrace_start(3), 3 * device::TicksPerRetrace);
}

// A retrace wait woken late has missed a frame only once the retrace after
// its own has begun.
TEST(Clock, AWaitMissesAFrameOnceTheNextRetraceHasBegun) {
    const uint64_t T = device::TicksPerRetrace, deadline = 5 * T;
    const struct {
        uint64_t woke;
        bool missed;
    } cases[] = {{deadline, false},
                 {deadline + T / 2, false},
                 {deadline + T - 1, false},
                 {deadline + T, true},
                 {deadline + 3 * T, true}};
    for (const auto& c : cases) EXPECT_EQ(device::missed_frame(deadline, c.woke), c.missed) << "woke at " << c.woke;
}

// A step's clock runs to its frame and stands there, however late the host
// is to take the frame: a guest waiting for the next retrace waits on, one
// waiting for an earlier deadline goes.
TEST(Clock, AStepsClockStandsAtItsFrame) {
    static device::Block b;
    device::init_block(&b, device::Clock::real, 0);
    const uint64_t T = device::TicksPerRetrace, frame = 5 * T - device::TicksPerMs / 2;
    device::start_clock(&b, 2, 0, 0, frame);
    const struct {
        int64_t now_ns;
        uint64_t ticks;
    } cases[] = {{device::ticks_to_ns(4 * T), 4 * T},
                 {device::ticks_to_ns(frame), frame},
                 {device::ticks_to_ns(5 * T), frame},  // the host late: the next retrace has not begun
                 {device::ticks_to_ns(9 * T), frame}};
    for (const auto& c : cases) {
        device::ClockReading r = device::read_clock(&b, c.now_ns);
        EXPECT_EQ(r.ticks, c.ticks) << c.now_ns;
        EXPECT_EQ(r.stands_before(5 * T), r.ticks == frame) << c.now_ns;
        EXPECT_FALSE(r.stands_before(4 * T)) << c.now_ns;
    }
    device::start_clock(&b, 4, 0, 0);  // running on: no limit
    EXPECT_EQ(device::read_clock(&b, device::ticks_to_ns(9 * T)).ticks, 9 * T);
    device::stop_clock(&b, 5, 7 * T);
    EXPECT_TRUE(device::read_clock(&b, device::ticks_to_ns(9 * T)).stands_before(6 * T));
    device::start_clock(&b, 6, 0, 1, frame);  // at 2x the limit is in show time, reached in half the real time
    EXPECT_EQ(device::read_clock(&b, device::ticks_to_ns(2 * T)).ticks, 4 * T);
    EXPECT_EQ(device::read_clock(&b, device::ticks_to_ns(3 * T)).ticks, frame);
    EXPECT_TRUE(device::read_clock(&b, device::ticks_to_ns(3 * T)).stands_before(5 * T));
}

// The empty text screen, as a picture: the cursor's underline in cell (0, 0)
// (rows 14 and 15, eight dots) for retraces 0..15, nothing for 16..31.
TEST(TextScreen, CursorIsOnSixteenRetracesThenOffSixteen) {
    static uint8_t pixels[device::TextWidth * device::TextHeight];
    for (uint64_t retrace = 0; retrace < 64; ++retrace) {
        bool on = retrace % 32 < 16;
        memset(pixels, 0xee, sizeof pixels);
        device::text_screen(retrace, pixels);
        for (int y = 0; y < device::TextHeight; ++y)
            for (int x = 0; x < device::TextWidth; ++x) {
                bool cursor = on && x < 8 && (y == 14 || y == 15);
                ASSERT_EQ(pixels[y * device::TextWidth + x], cursor ? 7 : 0)
                    << "retrace " << retrace << " at (" << x << ", " << y << ")";
            }
    }
}

}  // namespace
