// The fitted period of synthetic runs of waits: exact wakes, then each kind
// of fault a loaded machine puts in.
#include <gtest/gtest.h>

#include <cmath>

#include "clock.h"
#include "period_fit.h"

namespace {

constexpr double Period = 1e9 * device::TicksPerRetrace / double(device::TicksPerSecond);

struct Trace {
    const char* name;
    int64_t first_late_ns, last_late_ns, every_late_ns;  // added to the first, the last, every wake
    int missed;  // retraces skipped in the middle, as a wake later than a period makes them
};

class FittedPeriod : public testing::TestWithParam<Trace> {};

TEST_P(FittedPeriod, StaysWithinAThousandthOfAPercent) {
    const Trace& t = GetParam();
    std::vector<Wake> wakes;
    const int64_t epoch = 123'456'789'000;
    for (uint64_t k = 1; k <= 700; ++k) {
        if (k > 350 && k <= 350 + uint64_t(t.missed)) continue;
        int64_t late = t.every_late_ns + (k == 1 ? t.first_late_ns : 0) + (k == 700 ? t.last_late_ns : 0);
        wakes.push_back({k, epoch + int64_t(std::llround(double(k) * Period)) + late});
    }
    double fitted = fitted_period_ns(wakes);
    EXPECT_LT(std::fabs(fitted - Period) / Period, 1e-5) << "fitted " << fitted << " ns, period " << Period << " ns";
}

INSTANTIATE_TEST_SUITE_P(Traces, FittedPeriod,
                         testing::Values(Trace{"exact", 0, 0, 0, 0}, Trace{"late_first_wake", 3'800'000, 0, 0, 0},
                                         Trace{"late_last_wake", 0, 3'800'000, 0, 0},
                                         Trace{"constant_lateness", 0, 0, 250'000, 0},
                                         Trace{"missed_frames", 0, 0, 100'000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FittedPeriod, NeedsTwoWakes) {
    EXPECT_EQ(fitted_period_ns({}), 0);
    EXPECT_EQ(fitted_period_ns({{5, 1000}}), 0);
}

}  // namespace
