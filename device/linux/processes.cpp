// processes.cpp: the process tree below this process, from /proc, read
// with no heap: the show is ended also when memory has run out.
#include "processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"

namespace device {

namespace {

// The number a /proc entry's name is, or -1 when it is no pid.
pid_t pid_named(const char* s) {
    int64_t v = 0;
    for (const char* c = s; *c; ++c) {
        if (*c < '0' || *c > '9' || v > INT32_MAX / 10) return -1;
        v = v * 10 + (*c - '0');
    }
    return *s && v > 0 && v <= INT32_MAX ? pid_t(v) : -1;
}

// f(pid) for each numbered entry of the folder `path` (none when it is
// gone), through getdents64 into a buffer of our own: opendir's is on the heap.
template <class F>
void each_numbered(const char* path, F f) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char buf[4096];
    for (ssize_t n; (n = getdents64(fd, buf, sizeof buf)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            if (pid_t pid = pid_named(e->d_name); pid > 0) f(pid);
        }
    close(fd);
}

// f(n) for each number in the file `path` (none when it is gone), read in pieces.
template <class F>
void each_number_in(const char* path, F f) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[512];
    int64_t v = 0;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] >= '0' && buf[i] <= '9') {
                v = v * 10 + (buf[i] - '0');
                if (v > INT32_MAX) v = 0;  // no pid: the kernel writes none so long
            } else if (v > 0) {
                f(pid_t(v));
                v = 0;
            }
    if (v > 0) f(pid_t(v));
    close(fd);
}

// f(child) for the children of every thread of `pid`, from
// /proc/<pid>/task/<tid>/children. A process or thread that is gone has none.
template <class F>
void each_listed_child(pid_t pid, F f) {
    char task[32];
    snprintf(task, sizeof task, "/proc/%d/task", int(pid));
    each_numbered(task, [&](pid_t tid) {
        char children[64];
        snprintf(children, sizeof children, "%s/%d/children", task, int(tid));
        each_number_in(children, f);
    });
}

// f(child) for each process whose /proc/<pid>/stat names `parent`: the
// slow way, for a kernel without the children lists.
template <class F>
void each_child_by_stat(pid_t parent, F f) {
    ProcStat s;
    each_numbered("/proc", [&](pid_t pid) {
        if (proc_stat(pid, &s) && s.parent == parent) f(pid);
    });
}

struct Walk {
    size_t found;  // in out[0..found)
    bool full;     // out filled up: more may be below
};

// Every process below `root` into out[0..cap), each parent before its
// children (the array is also the walk's queue).
Walk walk(pid_t root, Descendant* out, size_t cap) {
    Walk w{0, false};
    bool listed = access("/proc/thread-self/children", F_OK) == 0;  // else the slow way
    for (size_t i = 0; i <= w.found; ++i) {
        pid_t parent = i == 0 ? root : out[i - 1].pid;
        auto take = [&](pid_t c) {
            ProcStat s;
            if (w.found == cap) w.full = true;
            else if (proc_stat(c, &s) && s.parent == parent) out[w.found++] = {c, s.parent, s.state};
        };
        if (listed) each_listed_child(parent, take);
        else each_child_by_stat(parent, take);
    }
    return w;
}

}  // namespace

std::vector<Descendant> descendants(pid_t root) {
    std::vector<Descendant> found(WalkSize);
    Walk w;
    while ((w = walk(root, found.data(), found.size())).full) found.resize(found.size() * 2);
    found.resize(w.found);
    return found;
}

void kill_descendants(int sig) {
    pid_t self = getpid();
    Descendant below[WalkSize];
    Walk w = walk(self, below, WalkSize);
    for (size_t i = w.found; i-- > 0;) {
        const Descendant& d = below[i];
        int fd = int(syscall(SYS_pidfd_open, d.pid, 0));
        if (fd < 0) continue;  // gone already
        ProcStat now;
        if (proc_stat(d.pid, &now) && (now.parent == d.parent || now.parent == self))
            syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
        close(fd);
    }
}

size_t end_descendants(int64_t limit_ms, int64_t grace_ms) {
    // SIGCHLD blocked meanwhile, so a child's end cuts the nap short.
    sigset_t child, before;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &before);
    size_t left = 0;
    int64_t kill_from = monotonic_ns() + std::max<int64_t>(grace_ms, 0) * 1'000'000;
    for (int64_t deadline = kill_from + limit_ms * 1'000'000;;) {
        if (monotonic_ns() >= kill_from) kill_descendants();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
        Descendant below[WalkSize];
        Walk w = walk(getpid(), below, WalkSize);
        left = w.found + w.full;  // beyond the array: at least one more
        if (left == 0 || monotonic_ns() >= deadline) break;
        timespec nap = {0, 10'000'000};  // or the next SIGCHLD, whichever first
        sigtimedwait(&child, nullptr, &nap);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return left;
}

}  // namespace device
