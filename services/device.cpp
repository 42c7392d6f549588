// device.cpp: creating and attaching the shared block, and the two clocks.
#include "device.h"

#include "services.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {
namespace {

// One per process, replaced as a whole by attach_private or attach_from_environment. now_ticks,
// advance_to and pace_loop use the block without a null check, so attaching must come first.
struct Attachment {
    Block* block = nullptr;
    int lifeline = -1;  // our end of the host's socket pair; -1 without a host
    uint64_t pace = 0;  // where the counted loops have brought this process
} attached = {};

// The timing trace: fixed storage, written out once at exit.
struct TimingTrace {
    struct Entry {
        Wait why;
        int64_t deadline_ns, woke_ns;
    };
    static constexpr size_t Capacity = 16384;
    int fd = -1;
    int64_t start_ns = 0;
    size_t count = 0, dropped = 0;
    Entry entries[Capacity];
} trace = {};

// Whole 4096-byte pages: a Block of 66408 bytes maps as 17 pages, 69632 bytes. The guest compares
// the file's size with this value, so host and guest must agree on the layout of Block.
constexpr size_t MapSize = (sizeof(Block) + 4095) / 4096 * 4096;

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

timespec to_timespec(int64_t ns) { return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}; }

// The host has hung up: nobody shows this screen any more, so stop at once.
[[noreturn]] void host_gone() { _exit(129); }

// Sleeps up to `ns` on the lifeline; ends the process if the host is gone.
void nap(int64_t ns) {
    if (attached.lifeline < 0) {
        timespec ts = to_timespec(ns);
        nanosleep(&ts, nullptr);
        return;
    }
    // End of file on the socket also shows as POLLIN, so anything readable counts as a hang-up:
    // the host must never send data this way.
    pollfd p = {attached.lifeline, POLLIN, 0};
    timespec ts = to_timespec(ns);
    if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) host_gone();
}

// The clock is read again after each nap, so a sleep cut short by a signal only leads to another
// for the remainder. A deadline already past returns at once.
void sleep_until_ns(int64_t deadline) {
    for (int64_t now = monotonic_ns(); now < deadline; now = monotonic_ns()) nap(deadline - now);
}

// The kernel sleeps only while the word still equals `seen`, so a change just before the call is
// not missed. A timeout or a signal also ends the wait; the caller must check the word again.
void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, int64_t ns) {
    timespec ts = to_timespec(ns);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

// Virtual time: retrace k has begun; the host takes its frame before we go on.
void hand_over(uint32_t k) {
    Block* b = attached.block;
    // Release order makes what the program drew before this point visible to a host that reads the
    // request with acquire.
    b->frame_requested.store(k, std::memory_order_release);
    if (attached.lifeline < 0) {
        b->frame_taken.store(k, std::memory_order_release);
        return;
    }
    char wake = 1;
    // A full queue must not block the guest, nor a closed socket raise SIGPIPE. The result can be
    // ignored because the loop below polls for a hang-up after each wait of at most 100 ms.
    send(attached.lifeline, &wake, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    for (uint32_t seen; (seen = b->frame_taken.load(std::memory_order_acquire)) < k;) {
        futex_wait(&b->frame_taken, seen, 100'000'000);
        pollfd p = {attached.lifeline, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) host_gone();
    }
}

void write_trace() {
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    int64_t cpu_ns = (int64_t(use.ru_utime.tv_sec) + use.ru_stime.tv_sec) * 1'000'000'000 +
                     (int64_t(use.ru_utime.tv_usec) + use.ru_stime.tv_usec) * 1000;
    // Indexed by the value of Wait, so the order must follow that enum.
    static const char* const Names[] = {"retrace", "delay", "loop"};
    FILE* f = fdopen(trace.fd, "a");
    if (!f) return;
    const char* me = program_invocation_short_name;
    for (size_t i = 0; i < trace.count; ++i)
        fprintf(f, "%s %s %lld %lld\n", me, Names[int(trace.entries[i].why)],
                static_cast<long long>(trace.entries[i].deadline_ns), static_cast<long long>(trace.entries[i].woke_ns));
    fprintf(f, "%s run %lld %lld %lld %zu %ld\n", me, static_cast<long long>(trace.start_ns),
            static_cast<long long>(monotonic_ns()), static_cast<long long>(cpu_ns), trace.dropped, use.ru_maxrss);
    fclose(f);
}

void start_trace() {
    const char* path = getenv(TimingEnvName);
    if (!path || attached.block->clock != Clock::real) return;
    trace.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (trace.fd < 0) return;
    trace.start_ns = monotonic_ns();
    // Runs on a normal exit only: host_gone leaves through _exit, which skips atexit handlers, so
    // no trace is written then.
    atexit(write_trace);
}

void note_wait(Wait why, int64_t deadline_ns) {
    if (trace.fd < 0) return;
    if (trace.count == TimingTrace::Capacity) {
        ++trace.dropped;
        return;
    }
    trace.entries[trace.count++] = {why, deadline_ns, monotonic_ns()};
}

bool fail(const char** reason, const char* why) {
    *reason = why;
    return false;
}

bool parse_fd(const char*& s, int* fd) {
    char* end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno || v < 0 || v > INT_MAX) return false;
    s = end;
    *fd = int(v);
    return true;
}

void init_block(Block* b, Clock clock) {
    b->magic = Magic;
    b->version = Version;
    b->mode = 0x03;
    b->clock = clock;
    default_palette(b->dac);
    b->epoch_ns = monotonic_ns();
}

}  // namespace

Block* current() { return attached.block; }

int create(Block** block, Clock clock) {
    int fd = memfd_create("korvalin-device", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // The size must be set before it is sealed. With shrinking barred, no process can cut the file
    // under a mapping, which would turn an access into SIGBUS.
    if (ftruncate(fd, MapSize) < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    void* m = mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    *block = new (m) Block{};
    init_block(*block, clock);
    return fd;
}

Block* attach_private(Clock clock) {
    void* m = mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) abort();
    Block* b = new (m) Block{};
    init_block(b, clock);
    // Lifeline -1 makes nap a plain sleep and lets hand_over mark its own frames as taken, so
    // virtual time runs on without a host.
    attached = {b, -1, 0};
    VideoMemory = b->vram;
    return b;
}

bool attach_from_environment(const char** reason) {
    *reason = nullptr;
    const char* v = getenv(EnvName);
    // The reason stays null here, which lets the caller tell an absent variable from an invalid
    // one.
    if (!v) return false;
    int mem, sock;
    const char* s = v;
    if (!parse_fd(s, &mem) || *s++ != ':' || !parse_fd(s, &sock) || *s)
        return fail(reason, "not of the form <memfd>:<socket>");
    struct stat st;
    if (fstat(mem, &st) < 0) return fail(reason, "its memory descriptor is not open");
    int seals = fcntl(mem, F_GET_SEALS);
    // Checked before mapping, since touching pages past the file's end would fault. F_GET_SEALS
    // gives -1 on failure, which has every bit set, so the sign is tested before the seal bit.
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) != MapSize || seals < 0 || !(seals & F_SEAL_SHRINK))
        return fail(reason, "its memory descriptor is not a device block");
    if (fstat(sock, &st) < 0 || !S_ISSOCK(st.st_mode)) return fail(reason, "its lifeline is not a socket");
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len) < 0 || type != SOCK_SEQPACKET)
        return fail(reason, "its lifeline is not the host's socket");
    void* m = mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0);
    if (m == MAP_FAILED) return fail(reason, "its memory cannot be mapped");
    Block* b = static_cast<Block*>(m);
    if (b->magic != Magic || b->version != Version) {
        munmap(m, MapSize);
        return fail(reason, "its memory holds no device");
    }
    // Must precede start_trace, which reads the clock kind through attached.block.
    attached = {b, sock, 0};
    VideoMemory = b->vram;
    pollfd p = {sock, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) host_gone();
    prctl(PR_SET_TIMERSLACK, 1UL);  // wake at the retrace, not 50 us after it
    start_trace();
    return true;
}

uint64_t now_ticks() {
    Block* b = attached.block;
    if (b->clock == Clock::virtual_time) return b->virtual_ticks.load(std::memory_order_relaxed);
    return ns_to_ticks(monotonic_ns() - b->epoch_ns);
}

void advance_to(uint64_t deadline, Wait why) {
    Block* b = attached.block;
    if (b->clock == Clock::real) {
        int64_t at = b->epoch_ns + ticks_to_ns(deadline);
        sleep_until_ns(at);
        note_wait(why, at);
        return;
    }
    // Stops at each retrace on the way, storing the clock before handing over the frame. From 0 to
    // 800000 it hands over frame 1 at 359200 and frame 2 at 718400; the line after the loop covers
    // the rest. A deadline exactly on a retrace includes that frame.
    for (uint64_t t = b->virtual_ticks.load(); next_retrace(t) <= deadline; t = next_retrace(t)) {
        b->virtual_ticks.store(next_retrace(t));
        hand_over(uint32_t(next_retrace(t) / TicksPerRetrace));
    }
    // A deadline already past leaves the clock alone, so virtual time never runs back here.
    if (deadline > b->virtual_ticks.load()) b->virtual_ticks.store(deadline);
}

void pace_loop(uint64_t cost) {
    uint64_t now = now_ticks();
    if (attached.block->clock == Clock::virtual_time) {
        advance_to(now + cost, Wait::loop);
        return;
    }
    // Real time: the loops keep their own schedule and sleep only once they
    // are a millisecond ahead of it, so 43000 short pauses cost few wake-ups.
    if (attached.pace + 2 * TicksPerMs < now) attached.pace = now;
    // A schedule more than 50350 ticks (2 ms) behind has just restarted from now, so lost time is
    // not made up by a burst of unpaced loops. Starting level with a clock that barely moves,
    // loops of 1940 ticks return at once twelve times; the thirteenth reaches 25220, past 25175,
    // and sleeps.
    attached.pace += cost;
    if (attached.pace > now + TicksPerMs) advance_to(attached.pace, Wait::loop);
}

void dac_port_write(Block* b, uint8_t component) {
    b->dac[b->dac_index][b->dac_component] = component & 63;
    // Three writes complete an entry and move to the next, so one index write can load a run of
    // colours: from entry 5, the fourth write sets red of entry 6.
    if (++b->dac_component == 3) {
        b->dac_component = 0;
        ++b->dac_index;  // wraps from 255 to 0 like the register
    }
}

}  // namespace device
