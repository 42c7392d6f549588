// host.cpp: the show's processes: the device, the guest's supervision and
// the signals, and the end of every process of the show.
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands.h"
#include "device_linux.h"
#include "processes.h"
#include "restart.h"

namespace monitor {
namespace {

// The stop signals, SIGCHLD, and the commands' signals.
sigset_t supervised_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&s, sig);
    for (const CommandRow& row : command_table())
        if (row.signal != Signal::none) sigaddset(&s, signal_number(row.signal));
    return s;
}

int64_t monotonic_ms() { return device::monotonic_ns() / 1'000'000; }

// Ending the show asks first (SIGTERM: a program that holds the terminal,
// such as a nested host, puts it back) and kills (SIGKILL) after a grace
// that the supervisor keeps: when, 0 before the end is asked, max after.
std::atomic<int64_t> KillAtMs{0};
constexpr int64_t EndGraceMs = 1000;

// The parent of `pid`, or -1 when it is gone.
pid_t parent_of(pid_t pid) {
    device::ProcStat s;
    return device::proc_stat(pid, &s) ? s.parent : -1;
}

// True when `pid` is a process of the show (below the host), never the host.
bool of_the_show(pid_t pid) {
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
        if (p == getpid()) return true;
    return false;
}

// The command a signal stands for, for scripts.
Command command_for(int sig) {
    for (const CommandRow& row : command_table())
        if (row.signal != Signal::none && signal_number(row.signal) == sig) return row.command;
    return Command::none;
}

std::atomic<bool> Supervising{true};
pthread_t Supervisor;

// A stop signal ends the show; a command's signal is carried out. Once the
// guest has ended, a stop signal changes nothing: the show ended by itself.
void take_signal(Show* show, int sig, bool guest_ended) {
    bool stop = sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
    if (stop)  // also after the guest's end: no output whose reader takes nothing holds the host
        for (Recorder* r : show->recorders) r->abandon();
    if (stop && !guest_ended) {
        show->stop_signal = sig;
        end_guest(show);
    }
    obey(show, command_for(sig));
    show->mailbox.ring();  // a display asleep shows the pause
}

}  // namespace

int signal_number(Signal s) {
    switch (s) {
    case Signal::usr1: return SIGUSR1;
    case Signal::usr2: return SIGUSR2;
    case Signal::rtmin: return SIGRTMIN;
    case Signal::none: break;
    }
    return 0;
}

void block_signals() {
    sigset_t s = supervised_signals();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a file size limit fails a write instead of killing the host
}

bool create_device(Show* show, device::Clock clock, std::string* error) {
    // Not dumpable: other processes of our user cannot open the device
    // through /proc/<pid>/fd, nor trace the host.
    prctl(PR_SET_DUMPABLE, 0);
    const char* reason = nullptr;
    int pair[2];
    if (!device::create(&show->block, &show->memfd, clock, &reason) ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) {
        *error = std::string("cannot create the device: ") + (reason ? reason : strerror(errno));
        return false;
    }
    show->host_end = pair[0];
    show->guest_end = pair[1];
    fcntl(show->host_end, F_SETFL, O_NONBLOCK);
    // No guest runs yet: the epoch just written is ours to keep.
    show->clock.kind = clock;
    show->clock.epoch_ns = show->block->epoch_ns;
    return true;
}

void end_guest(Show*) {
    int64_t none = 0;
    if (!KillAtMs.compare_exchange_strong(none, monotonic_ms() + EndGraceMs)) return;
    device::kill_descendants(SIGTERM);
    kill(getpid(), SIGCHLD);  // the supervisor wakes to keep the grace
}

// The next supervised signal, or 0 when the grace of the show's end ran out
// (and everything of the show is killed).
static int next_signal(const sigset_t& s, siginfo_t* info) {
    int64_t at = KillAtMs.load();
    if (at == 0 || at == INT64_MAX) return sigwaitinfo(&s, info);
    if (int64_t left = at - monotonic_ms(); left > 0) {
        timespec t = {time_t(left / 1000), long(left % 1000) * 1'000'000};
        int sig = sigtimedwait(&s, info, &t);
        if (sig > 0 || errno != EAGAIN) return sig;
    }
    device::kill_descendants();
    KillAtMs = INT64_MAX;
    return 0;
}

bool end_process(pid_t pid) {
    int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    bool ours = of_the_show(pid);
    if (ours) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    close(fd);
    return ours;
}

namespace {

// Reaps what has ended: true when it was the guest. Orphans of the show
// come back to us, to be reaped as they end. Under the mutex, so that a
// guest a seek starts is known as the guest before it can end.
bool reap(Show* show, int* status) {
    std::lock_guard lock(show->mutex);
    for (pid_t p; (p = waitpid(-1, status, WNOHANG)) > 0;)
        if (p == show->guest) return true;
    return show->guest < 0 && !show->restarting;  // a seek ended the show and started nothing
}

void supervise_guest(Show* show, int* status) {
    sigset_t s = supervised_signals();
    for (;;) {
        siginfo_t info;
        take_signal(show, next_signal(s, &info), false);
        if (reap(show, status) && !reaped_for_restart(show)) return;
    }
}

}  // namespace

void supervise(Show* show) {
    Supervisor = pthread_self();
    sigset_t s = supervised_signals();
    int status = 0;
    supervise_guest(show, &status);
    // The guest has ended, so has the show: whatever it left running goes
    // too, and the host waits until every process is reaped. Ended by the
    // host, they have the rest of the grace to end as the guest did (each
    // program writes out its timing trace at SIGTERM).
    int64_t grace = KillAtMs.load();
    grace = grace == 0 || grace == INT64_MAX ? 0 : grace - monotonic_ms();
    size_t left = device::end_descendants(2000, grace);
    {
        std::lock_guard lock(show->mutex);
        show->guest_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        show->left_behind = left;
        show->ended = true;
        show->changed.notify_all();
    }
    show->ended.notify_all();
    show->mailbox.ring();
    // Until the host exits, a late signal is taken here, not left pending.
    while (Supervising) {
        take_signal(show, sigwaitinfo(&s, nullptr), true);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    }
}

void wake_supervisor() { pthread_kill(Supervisor, SIGCHLD); }  // or stays pending for its next wait

void stop_supervising() {
    Supervising = false;
    wake_supervisor();
}

}  // namespace monitor
