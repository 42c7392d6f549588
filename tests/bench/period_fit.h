// period_fit.h: the retrace period a run of waits kept, fitted by least
// squares to every wake, so one late wake at either end barely moves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Wake {
    uint64_t retrace;  // the retrace the wait was for
    int64_t woke_ns;   // when it returned
};

// The slope of woke_ns over retrace: nanoseconds a retrace; 0 for fewer than
// two distinct retraces.
inline double fitted_period_ns(const std::vector<Wake>& wakes) {
    const size_t n = wakes.size();
    if (n < 2) return 0;
    // Centred on the first wake, so the sums stay small and exact enough.
    double mean_k = 0, mean_w = 0;
    for (const Wake& w : wakes) {
        mean_k += double(w.retrace - wakes[0].retrace);
        mean_w += double(w.woke_ns - wakes[0].woke_ns);
    }
    mean_k /= double(n);
    mean_w /= double(n);
    double sxy = 0, sxx = 0;
    for (const Wake& w : wakes) {
        const double x = double(w.retrace - wakes[0].retrace) - mean_k;
        const double y = double(w.woke_ns - wakes[0].woke_ns) - mean_w;
        sxy += x * y;
        sxx += x * x;
    }
    return sxx > 0 ? sxy / sxx : 0;
}
