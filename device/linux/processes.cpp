// processes.cpp: the process tree below this process, from /proc.
#include "processes.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"

namespace device {

namespace {

// The children of every thread of `pid`, from /proc/<pid>/task/<tid>/children;
// false when the kernel keeps no such lists.
bool children_of(pid_t pid, std::vector<pid_t>* out) {
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(task.c_str());
    if (!d) return access("/proc/self/task", F_OK) == 0;  // gone: no children
    bool listed = true;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = fopen((task + "/" + e->d_name + "/children").c_str(), "re");
        if (!f) {
            listed = listed && errno != ENOENT;
            continue;
        }
        for (int child; fscanf(f, "%d", &child) == 1;) out->push_back(child);
        fclose(f);
    }
    closedir(d);
    return listed;
}

// Every process's parent, from each /proc/<pid>/stat: the slow way, for a
// kernel without the children lists.
std::vector<Descendant> every_process() {
    std::vector<Descendant> all;
    if (DIR* d = opendir("/proc")) {
        ProcStat s;
        while (dirent* e = readdir(d)) {
            pid_t pid = atoi(e->d_name);
            if (pid > 0 && proc_stat(pid, &s) && s.parent > 0) all.push_back({pid, s.parent, s.state});
        }
        closedir(d);
    }
    return all;
}

}  // namespace

std::vector<Descendant> descendants(pid_t root) {
    std::vector<Descendant> found, all;
    std::vector<pid_t> parents = {root}, children;
    bool listed = true;
    for (size_t i = 0; i < parents.size(); ++i) {
        children.clear();
        if (listed && !children_of(parents[i], &children)) {
            listed = false;
            all = every_process();
        }
        if (!listed)
            for (const Descendant& d : all)
                if (d.parent == parents[i]) children.push_back(d.pid);
        ProcStat s;
        for (pid_t c : children)
            if (proc_stat(c, &s) && s.parent == parents[i]) {
                found.push_back({c, s.parent, s.state});
                parents.push_back(c);
            }
    }
    return found;
}

void kill_descendants(int sig) {
    pid_t self = getpid();
    std::vector<Descendant> below = descendants(self);
    for (auto d = below.rbegin(); d != below.rend(); ++d) {
        int fd = int(syscall(SYS_pidfd_open, d->pid, 0));
        if (fd < 0) continue;  // gone already
        ProcStat now;
        if (proc_stat(d->pid, &now) && (now.parent == d->parent || now.parent == self))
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
        left = descendants(getpid()).size();
        if (left == 0 || monotonic_ns() >= deadline) break;
        timespec nap = {0, 10'000'000};  // or the next SIGCHLD, whichever first
        sigtimedwait(&child, nullptr, &nap);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return left;
}

}  // namespace device
