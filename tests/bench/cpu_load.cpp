// cpu_load SECONDS [N]: a load for the benchmarks. N processes (default: one
// for each online processor) each keep a core busy for SECONDS, then end;
// they end with this process too, whichever way it ends.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Busy on purpose: this is the load, not a wait.
[[noreturn]] void spin_until(double end) {
    volatile uint64_t sink = 0;
    while (now_s() < end)
        for (int i = 0; i < 1'000'000; ++i) sink = sink + i;
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0;
    long n = argc > 2 ? atol(argv[2]) : sysconf(_SC_NPROCESSORS_ONLN);
    if (argc < 2 || argc > 3 || seconds <= 0 || seconds > 3600 || n < 1 || n > 4096) {
        fprintf(stderr, "usage: cpu_load SECONDS [N]  (SECONDS up to 3600)\n");
        return 2;
    }
    double end = now_s() + seconds;
    pid_t parent = getpid();
    for (long i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            spin_until(end);
        }
        if (pid < 0) {
            perror("cpu_load: fork");
            break;
        }
    }
    while (wait(nullptr) > 0) {}
    return 0;
}
