// timing_trace.cpp: the timing trace in fixed storage, written out once
// with write(2) alone, as SIGTERM's handler writes it too.
#include "timing_trace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_linux.h"
#include "quoted.h"

namespace backend {
namespace {

constexpr const char* TimingEnvName = "KORVALIN_TIMING";

struct TimingTrace {
    struct Entry {
        device::Wait why;
        int64_t deadline_ns, woke_ns;
    };
    static constexpr size_t Capacity = 16384;
    int fd = -1;
    int64_t start_ns = 0;  // when the program's real time began; 0: not yet
    size_t count = 0, dropped = 0;
    uint32_t missed = 0;  // retrace waits that woke after the next retrace began
    volatile sig_atomic_t written = 0;
    Entry entries[Capacity];
} Trace = {};

// The trace's text, gathered in a buffer and written in whole lines: the
// programs of a show ended at once append to one file side by side, and a
// write to a file opened O_APPEND is not split.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    ~Lines() { flush(); }
    Lines& operator<<(const char* s) {
        for (; *s; ++s) {
            put(*s);
            if (*s == '\n' && n_ > sizeof buf_ - LongestLine) flush();
        }
        return *this;
    }
    Lines& operator<<(int64_t v) {
        char digits[20];
        int n = 0;
        uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
        if (v < 0) put('-');
        do digits[n++] = char('0' + u % 10);
        while (u /= 10);
        while (n) put(digits[--n]);
        return *this;
    }

private:
    static constexpr size_t LongestLine = 256;
    void put(char c) {
        if (n_ < sizeof buf_) buf_[n_++] = c;
    }
    void flush() {
        for (size_t at = 0; at < n_;) {
            ssize_t w = write(fd_, buf_ + at, n_ - at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            at += size_t(w);
        }
        n_ = 0;
    }
    int fd_;
    char buf_[16384];
    size_t n_ = 0;
};

// Once, and only for a program that ran in real time: its waits, then a
// run line (start, end, CPU, dropped waits, peak RSS, missed frames).
void write_trace() {
    if (Trace.fd < 0 || Trace.written || Trace.start_ns == 0) return;
    Trace.written = 1;
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    int64_t cpu_ns = (int64_t(use.ru_utime.tv_sec) + use.ru_stime.tv_sec) * 1'000'000'000 +
                     (int64_t(use.ru_utime.tv_usec) + use.ru_stime.tv_usec) * 1000;
    static const char* const Names[] = {" retrace ", " delay ", " loop "};
    const char* me = program_invocation_short_name;
    Lines out(Trace.fd);
    for (size_t i = 0; i < Trace.count; ++i)
        out << me << Names[int(Trace.entries[i].why)] << Trace.entries[i].deadline_ns << " " << Trace.entries[i].woke_ns
            << "\n";
    out << me << " run " << Trace.start_ns << " " << device::monotonic_ns() << " " << cpu_ns << " "
        << int64_t(Trace.dropped) << " " << int64_t(use.ru_maxrss) << " " << int64_t(Trace.missed) << "\n";
}

void write_trace_at_exit() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);  // not begun again by the handler
    write_trace();
}

// The host ends the show: the trace first, then SIGTERM ends us as before.
void write_trace_at_term(int) {
    write_trace();
    raise(SIGTERM);  // the default again (SA_RESETHAND), taken once we return
}

// Opens the trace file, a regular file only: a pipe or a device is never
// opened, and one put in its place meanwhile is not waited for (O_NONBLOCK)
// nor kept. Else *why says what is wrong.
int open_trace(const char* path, const char** why) {
    struct stat st;
    *why = path[0] != '/' ? "not an absolute path" : "not a regular file";
    if (path[0] != '/' || (stat(path, &st) == 0 && !S_ISREG(st.st_mode))) return -1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) *why = strerror(errno);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        *why = "not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void start_trace(const device::Block* b) {
    const char* path = getenv(TimingEnvName);
    if (!path) return;
    const char* why;
    Trace.fd = open_trace(path, &why);
    if (Trace.fd < 0) {
        std::string name = device::quoted(path);
        fprintf(stderr, "%s: %s=%s: %s; no timing trace is kept\n", program_invocation_short_name, TimingEnvName,
                name.c_str(), why);
        unsetenv(TimingEnvName);  // said once, not again by every program started below
        return;
    }
    if (b->clock == device::Clock::real) Trace.start_ns = device::monotonic_ns();
    atexit(write_trace_at_exit);
    struct sigaction term;
    if (sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler == SIG_DFL) {
        term = {};
        term.sa_handler = write_trace_at_term;
        term.sa_flags = SA_RESETHAND;
        sigemptyset(&term.sa_mask);
        sigaction(SIGTERM, &term, nullptr);
    }
}

void note_wait(device::Wait why, uint64_t deadline, uint64_t woke, int64_t began_ns, int64_t deadline_ns,
               int64_t woke_ns) {
    if (Trace.fd < 0) return;
    if (Trace.start_ns == 0) Trace.start_ns = began_ns;
    if (why == device::Wait::retrace && device::missed_frame(deadline, woke)) ++Trace.missed;
    if (Trace.count == TimingTrace::Capacity) {
        ++Trace.dropped;
        return;
    }
    Trace.entries[Trace.count] = {why, deadline_ns, woke_ns};
    std::atomic_signal_fence(std::memory_order_release);  // whole before SIGTERM's handler counts it
    ++Trace.count;
}

}  // namespace backend
