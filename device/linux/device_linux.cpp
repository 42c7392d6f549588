// device_linux.cpp: the block in a sealed memory file, its lifeline, and the
// futex that carries the frame handshake.
#include "device_linux.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {
namespace {

timespec to_timespec(int64_t ns) { return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}; }

bool fail(const char** reason, const char* why) {
    *reason = why;
    return false;
}

bool fail_errno(const char** reason) { return fail(reason, strerror(errno)); }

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
    Block* b = new (m) Block{};
    init_block(b, clock, monotonic_ns());
    return b;
}

}  // namespace

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool create(Block** block, int* fd, Clock clock, const char** reason) {
    int f = memfd_create("korvalin-device", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (f < 0) return fail_errno(reason);
    if (ftruncate(f, MapSize) < 0 || fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) < 0 ||
        !(*block = map_new(f, clock, reason))) {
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

bool attach_from_environment(Block** block, int* lifeline, const char** reason) {
    *reason = nullptr;
    const char* v = getenv(EnvName);
    if (!v) return false;
    int mem, sock;
    const char* s = v;
    if (!parse_fd(s, &mem) || *s++ != ':' || !parse_fd(s, &sock) || *s)
        return fail(reason, "not of the form <memfd>:<socket>");
    struct stat st;
    if (fstat(mem, &st) < 0) return fail(reason, "its memory descriptor is not open");
    int seals = fcntl(mem, F_GET_SEALS);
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
    *block = b;
    *lifeline = sock;
    return true;
}

bool host_gone(int lifeline) {
    pollfd p = {lifeline, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool nap(int lifeline, int64_t ns) {
    timespec ts = to_timespec(ns);
    if (lifeline < 0) {
        nanosleep(&ts, nullptr);
        return true;
    }
    pollfd p = {lifeline, POLLIN, 0};
    return !(ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)));
}

bool hand_over(Block* b, int lifeline, uint32_t k) {
    request_frame(b, k);
    if (lifeline < 0) {
        mark_frame_taken(b, k);
        return true;
    }
    char wake = 1;
    send(lifeline, &wake, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    for (uint32_t seen; (seen = b->frame_taken.load(std::memory_order_acquire)) < k;) {
        timespec ts = to_timespec(100'000'000);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&b->frame_taken), FUTEX_WAIT, seen, &ts, nullptr, 0);
        if (host_gone(lifeline)) return false;
    }
    return true;
}

void await_frame_request(int host_end, int ms) {
    pollfd p = {host_end, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
        char drain[64];
        while (recv(host_end, drain, sizeof drain, MSG_DONTWAIT) > 0) {}
    }
}

void frame_done(Block* b, uint32_t k) {
    mark_frame_taken(b, k);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&b->frame_taken), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

std::string self_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return std::string(self, size_t(n));
}

std::string beside_self(const char* name) {
    std::string self = self_path();
    if (self.empty()) return {};
    return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace device
