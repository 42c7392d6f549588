// retrace_probe [N]: waits for N retraces (default 700) and prints how well
// the waits kept time: the period fitted to every wake, how late they
// returned, how many woke after the next retrace had begun, and the CPU that
// it and its host used.
#include <algorithm>
#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "device_linux.h"
#include "guest.h"
#include "period_fit.h"
#include "services.h"

namespace {

// User plus system time of a process, read from the utime and stime fields of its /proc stat line.
// Both count clock ticks, so at 100 ticks a second 250 of them give 2.5. The result is 0 when the
// file cannot be opened or the two fields are not read.
double cpu_seconds_of(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    unsigned long utime = 0, stime = 0;
    int n = fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    fclose(f);
    return n == 2 ? double(utime + stime) / double(sysconf(_SC_CLK_TCK)) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? atoi(argv[1]) : 700;
    const device::Block* d = guest::current();
    std::vector<Wake> wakes(count);
    std::vector<int64_t> late(count);
    double host_cpu0 = cpu_seconds_of(getppid());
    for (int i = 0; i < count; ++i) {
        // Taken before the wait, so it names the retrace the wait should end at; read afterwards,
        // it would name the following one.
        uint64_t target = device::next_retrace(guest::now_ticks());
        wait_vertical_retrace();
        wakes[i] = {target / device::TicksPerRetrace, device::monotonic_ns()};
        // Lateness on the show's own clock: the target's ticks become nanoseconds after the epoch.
        // A wake before its retrace would come out negative.
        late[i] = wakes[i].woke_ns - (d->epoch_ns + device::ticks_to_ns(target));
    }
    // In virtual time the wakes say nothing about real lateness, so no figures are printed.
    if (d->clock == device::Clock::virtual_time) return 0;
    rusage self;
    getrusage(RUSAGE_SELF, &self);
    double cpu =
        double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) + (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    double host_cpu = cpu_seconds_of(getppid()) - host_cpu0;
    // From first wake to last, so 700 waits span 699 periods.
    double span = double(wakes[count - 1].woke_ns - wakes[0].woke_ns) / 1e9;
    double period_ms = fitted_period_ns(wakes) / 1e6;
    double ideal_ms = 1e3 * device::TicksPerRetrace / double(device::TicksPerSecond);
    int missed = 0;
    // Both arguments are ticks counted from the epoch.
    for (const Wake& w : wakes)
        missed += device::missed_frame(device::retrace_start(w.retrace), device::ns_to_ticks(w.woke_ns - d->epoch_ns));
    // The median, p99 and maximum below are picked by index, which needs ascending order: for 700
    // waits, entries 350, 693 and 699. From here on late[i] no longer belongs to wakes[i].
    std::sort(late.begin(), late.end());
    // The kernel may report the policy with the reset-on-fork flag set in it, so the flag is
    // masked off before comparing.
    bool rr = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
    printf("retrace waits        %d\n", count);
    printf("scheduling           %s\n", rr ? "SCHED_RR, priority 1" : "ordinary (SCHED_RR needs rtprio 1 or more)");
    printf("fitted period        %.5f ms (ideal %.5f ms, off by %+.4f %%)\n", period_ms, ideal_ms,
           100 * (period_ms - ideal_ms) / ideal_ms);
    printf("late by (median)     %.3f ms\n", late[count / 2] / 1e6);
    printf("late by (p99)        %.3f ms\n", late[count * 99 / 100] / 1e6);
    printf("late by (max)        %.3f ms\n", late[count - 1] / 1e6);
    printf("missed retraces      %d\n", missed);
    printf("CPU of the guest     %.2f %% of a core\n", 100 * cpu / span);
    printf("CPU of the host      %.2f %% of a core\n", 100 * host_cpu / span);
    exit_program(0);
}
