// processes.cpp: the process tree below this process, from /proc.
#include "processes.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"

namespace device {

std::vector<Descendant> descendants(pid_t root) {
    std::vector<Descendant> all;
    if (DIR* d = opendir("/proc")) {
        ProcStat s;
        while (dirent* e = readdir(d)) {
            pid_t pid = atoi(e->d_name);
            if (pid > 0 && proc_stat(pid, &s) && s.parent > 0) all.push_back({pid, s.parent, s.state});
        }
        closedir(d);
    }
    std::vector<Descendant> found;
    std::vector<pid_t> parents = {root};
    for (size_t i = 0; i < parents.size(); ++i)
        for (const Descendant& d : all)
            if (d.parent == parents[i]) {
                found.push_back(d);
                parents.push_back(d.pid);
            }
    return found;
}

void kill_descendants() {
    pid_t self = getpid();
    std::vector<Descendant> below = descendants(self);
    for (auto d = below.rbegin(); d != below.rend(); ++d) {
        int fd = int(syscall(SYS_pidfd_open, d->pid, 0));
        if (fd < 0) continue;  // gone already
        ProcStat now;
        if (proc_stat(d->pid, &now) && (now.parent == d->parent || now.parent == self))
            syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        close(fd);
    }
}

size_t end_descendants(int64_t limit_ms) {
    // SIGCHLD blocked meanwhile, so a child's end cuts the nap short.
    sigset_t child, before;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &before);
    size_t left = 0;
    for (int64_t deadline = monotonic_ns() + limit_ms * 1'000'000;;) {
        kill_descendants();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
        left = descendants(getpid()).size();
        if (left == 0 || monotonic_ns() >= deadline) break;
        timespec nap = {0, 10'000'000};  // or the next SIGCHLD, whichever first
        sigtimedwait(&child, nullptr, &nap);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return left;
}

}  // namespace device
