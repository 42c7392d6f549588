// device_linux.cpp: the block in a sealed memory file, its lifeline, and the
// futex that carries the frame handshake.
#include "device_linux.h"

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
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {
namespace {

// ns must not be negative: the remainder would be negative too, and the kernel refuses such a
// tv_nsec. 100'000'000 gives 0 s and 100'000'000 ns.
timespec to_timespec(int64_t ns) { return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}; }

// Stores only the pointer, so the text must outlive the call. Returning false lets a caller set
// the reason and fail in one statement.
bool fail(const char** reason, const char* why) {
    *reason = why;
    return false;
}

bool fail_errno(const char** reason) { return fail(reason, strerror(errno)); }

// The kernel sleeps only while the word still equals `seen`, so a change between the caller's load
// and this call is not slept through. A wake-up, a timeout, a signal and a changed word all return
// alike, so callers look at the shared state again. The private futex flag is absent because the
// word is shared between processes.
void futex_wait(const std::atomic<uint32_t>* word, uint32_t seen, int64_t ns) {
    timespec ts = to_timespec(ns);
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// True when `pid` is this process's parent, or its parent's, and so on.
bool is_ancestor(pid_t pid) {
    ProcStat s;
    // Stops at pid 1, or at 0 when the parent is outside this pid namespace. A process that
    // vanishes during the walk breaks the chain, which counts as no ancestor.
    for (pid_t p = getppid(); p > 1; p = s.parent) {
        if (p == pid) return true;
        if (!proc_stat(p, &s)) return false;
    }
    return false;
}

// Leaves `s` just past the number: from "7:9" it yields 7 and stops at the colon. On failure `s`
// and *fd are unchanged.
bool parse_fd(const char*& s, int* fd) {
    char* end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno || v < 0 || v > INT_MAX) return false;
    s = end;
    *fd = int(v);
    return true;
}

Block* map_new(int fd, Clock clock, const char** reason) {
    void* m = mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_SHARED | (fd < 0 ? MAP_ANONYMOUS : 0), fd, 0);
    if (m == MAP_FAILED) {
        fail_errno(reason);
        return nullptr;
    }
    // The braces zero the whole block before init_block sets its fields, so frame_requested equals
    // frame_taken and no frame is pending. Retrace 0 is the moment of this call.
    Block* b = new (m) Block{};
    init_block(b, clock, monotonic_ns());
    return b;
}

}  // namespace

void schedule_for_deadlines() {
    prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param lowest = {1};
    sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &lowest);  // refused: the ordinary policy stays
}

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool create(Block** block, int* fd, Clock clock, const char** reason) {
    int f = memfd_create("korvalin-device", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (f < 0) return fail_errno(reason);
    // The size is set before sealing, as the grow seal would refuse ftruncate afterwards.
    // F_SEAL_SEAL then stops anyone from adding further seals.
    if (ftruncate(f, MapSize) < 0 || fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) < 0 ||
        !(*block = map_new(f, clock, reason))) {
        // close may change errno, and the reason must tell why the step before it failed.
        int e = errno;
        close(f);
        errno = e;
        return fail_errno(reason);
    }
    *fd = f;
    return true;
}

bool create_private(Block** block, Clock clock, const char** reason) {
    *block = map_new(-1, clock, reason);
    return *block != nullptr;
}

namespace {

bool is_device_file(int mem) {
    struct stat st;
    // Negative for a file that cannot carry seals. With the shrink seal, the size checked here
    // cannot fall later, so the mapping's pages stay backed.
    int seals = fcntl(mem, F_GET_SEALS);
    return fstat(mem, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == MapSize && seals >= 0 &&
           (seals & F_SEAL_SHRINK);
}

// The lifeline is the host's: its other end made by a process above us, of our user.
bool check_lifeline(int sock, const char** reason) {
    struct stat st;
    if (fstat(sock, &st) < 0 || !S_ISSOCK(st.st_mode)) return fail(reason, "its lifeline is not a socket");
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len) < 0 || type != SOCK_SEQPACKET)
        return fail(reason, "its lifeline is not the host's socket");
    ucred peer = {};
    // getsockopt writes the length back, so it is set anew for the larger struct.
    len = sizeof peer;
    if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &len) < 0 || peer.uid != getuid() || !is_ancestor(peer.pid))
        return fail(reason, "its lifeline leads to no host above this program");
    return true;
}

Block* map_device(int mem, const char** reason) {
    void* m = mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0);
    if (m == MAP_FAILED) {
        fail(reason, "its memory cannot be mapped");
        return nullptr;
    }
    Block* b = static_cast<Block*>(m);
    if (b->magic == Magic && b->version == Version) return b;
    // Read before munmap, after which `b` points at nothing.
    bool other_build = b->magic == Magic;
    munmap(m, MapSize);
    fail(reason, other_build ? "its device is of another version: korvalin-pc and this program are of different builds"
                             : "its memory holds no device");
    return nullptr;
}

}  // namespace

bool attach_from_environment(Attachment* out, const char** reason) {
    *reason = nullptr;
    const char* v = getenv(EnvName);
    if (!v) return false;
    int parcel, sock;
    const char* s = v;
    // Accepts "5:6" but not "5:6x" or "5:5": closing the parcel below would otherwise close the
    // lifeline as well.
    if (!parse_fd(s, &parcel) || *s++ != ':' || !parse_fd(s, &sock) || *s || parcel == sock)
        return fail(reason, "not of the form <parcel>:<lifeline>");
    // Not dumpable before the device is ours: no other process of our user
    // can then open it through /proc/<pid>/fd, nor trace us to reach it.
    prctl(PR_SET_DUMPABLE, 0);
    struct stat st;
    if (fstat(parcel, &st) < 0 || !S_ISSOCK(st.st_mode)) return fail(reason, "its parcel is not a socket");
    if (!check_lifeline(sock, reason)) return false;
    // Taken only after the lifeline has passed, so a refusal up to here leaves the parcel
    // unopened.
    int mem = receive_descriptor(parcel);  // the parcel is opened once
    close(parcel);
    if (mem < 0) return fail(reason, "its parcel holds nothing");
    Block* b = is_device_file(mem) ? map_device(mem, reason) : nullptr;
    if (!b) {
        // map_device has already given its own reason; only a failed is_device_file leaves it
        // null.
        if (!*reason) fail(reason, "its parcel holds no device block");
        close(mem);
        return false;
    }
    *out = {b, mem, parcel, sock};
    return true;
}

Lifeline lifeline_state(int lifeline) {
    pollfd p = {lifeline, POLLIN, 0};
    // A zero timeout makes this a check without waiting. A failed poll also counts as holding.
    if (poll(&p, 1, 0) <= 0) return Lifeline::holds;
    if (p.revents & POLLNVAL) return Lifeline::closed;
    // Readable: the host's end hung up (an end of file), or the descriptor
    // is no longer the socket the host handed down.
    char c;
    // MSG_PEEK leaves any message in the queue, so asking changes nothing.
    ssize_t n = recv(lifeline, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) return Lifeline::host_gone;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Lifeline::holds;
    return Lifeline::closed;
}

// A signal can end the sleep early with `holds`, so a caller with a deadline must look at the
// clock again.
Lifeline nap(int lifeline, int64_t ns) {
    timespec ts = to_timespec(ns);
    if (lifeline < 0) {
        nanosleep(&ts, nullptr);
        return Lifeline::holds;
    }
    pollfd p = {lifeline, POLLIN, 0};
    if (ppoll(&p, 1, &ts, nullptr) > 0) return lifeline_state(lifeline);
    return Lifeline::holds;
}

Lifeline hand_over(Block* b, int lifeline, uint32_t k) {
    // Stored before the wake-up is sent, so a host woken by it finds the request.
    request_frame(b, k);
    if (lifeline < 0) {
        mark_frame_taken(b, k);
        return Lifeline::holds;
    }
    char wake = 1;
    // A full queue is no failure, since the messages in it already wake the host. A host that hung
    // up is found by lifeline_state in the loop.
    if (send(lifeline, &wake, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && (errno == EBADF || errno == ENOTSOCK))
        return Lifeline::closed;
    // For k = 5 with frame_taken at 4, the guest sleeps while the word is 4 and leaves once it
    // reads 5 or more. The 100 ms limit lets it notice a host that ended without waking it.
    for (uint32_t seen; (seen = b->frame_taken.load(std::memory_order_acquire)) < k;) {
        futex_wait(&b->frame_taken, seen, 100'000'000);
        if (Lifeline l = lifeline_state(lifeline); l != Lifeline::holds) return l;
    }
    return Lifeline::holds;
}

Lifeline await_clock(const Block* b, int lifeline, uint32_t turn) {
    // Returns at once if the turn has already changed. After a timeout the clock may still stand,
    // so the caller reads it again.
    futex_wait(&b->clock_turn, turn, 100'000'000);
    return lifeline < 0 ? Lifeline::holds : lifeline_state(lifeline);
}

// To be called after stop_clock or start_clock has stored the new turn; a guest woken sooner would
// find the old one and sleep again.
void clock_turned(Block* b) { futex_wake(&b->clock_turn); }

void await_frame_request(int host_end, int ms) {
    pollfd p = {host_end, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
        char drain[64];
        // Empties the queue so that old wake-ups do not end the next wait. They carry no retrace
        // number: frame_request reads that from the block.
        while (recv(host_end, drain, sizeof drain, MSG_DONTWAIT) > 0) {}
    }
}

void frame_done(Block* b, uint32_t k) {
    // Stored before the wake, because the woken guest reads frame_taken again.
    mark_frame_taken(b, k);
    futex_wake(&b->frame_taken);
}

std::string self_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the length comes from its result.
    return std::string(self, size_t(n));
}

std::string beside_self(const char* name) {
    std::string self = self_path();
    if (self.empty()) return {};
    // Keeps the slash: "/a/b" becomes "/a/" plus the name.
    return self.substr(0, self.rfind('/') + 1) + name;
}

bool proc_stat(pid_t pid, ProcStat* out) {
    char path[32], buf[512];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // Searching from the end copes with a name such as "a) b", where the first parenthesis would
    // cut too early.
    const char* end = strrchr(buf, ')');  // the name in parentheses may hold anything
    // The skipped fields are the process group, session, terminal, its foreground group, flags and
    // the process's own minor faults. sscanf does not count them, so 3 means that all three wanted
    // values were read.
    return end &&
           sscanf(end + 1, " %c %d %*d %*d %*d %*d %*u %*u %lu", &out->state, &out->parent, &out->waited_faults) == 3;
}

}  // namespace device
