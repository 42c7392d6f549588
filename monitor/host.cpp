// host.cpp: the show's processes: the device, the guest's start, its
// supervision and the signals, and the end of every process of the show.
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
#include "options.h"
#include "processes.h"

extern char** environ;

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

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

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

// `sig` (SIGKILL unless said) to every process of the show: also those
// that left the guest's process group or session (the host is a
// subreaper, so an orphan comes back to it).
void kill_descendants(int sig = SIGKILL) { device::kill_descendants(sig); }

// Ends every process of the show and reaps them all, within `limit_ms`.
// Returns how many were left at the deadline (stuck in the kernel).
size_t end_every_process(int64_t limit_ms) { return device::end_descendants(limit_ms); }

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

namespace {

// What the guest's process is given, all made before fork: after it, only
// calls that are safe between fork and exec.
struct Launch {
    int parcel = -1;           // the device, opened by the guest once it is not dumpable
    int no_input = -1;         // /dev/null, its standard input
    int report[2] = {-1, -1};  // carries exec's errno when exec fails
    std::string device_var;
    std::vector<char*> envp, argv;
    ~Launch() {
        for (int* fd : {&parcel, &no_input, &report[0], &report[1]}) drop(fd);
    }
    static void drop(int* fd) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
};

bool cannot_start(const Guest& guest, int e, std::string* error) {
    *error = "cannot start " + quoted(guest.program) + ": " + strerror(e);
    return false;
}

// Our environment without its device variable, then the guest's own.
void guest_environment(Launch* l, int guest_end) {
    l->device_var =
        std::string(device::EnvName) + "=" + std::to_string(l->parcel) + ":" + std::to_string(guest_end);
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, device::EnvName, strlen(device::EnvName)) != 0 || (*e)[strlen(device::EnvName)] != '=')
            l->envp.push_back(*e);
    l->envp.push_back(l->device_var.data());
    l->envp.push_back(nullptr);
}

bool prepare_launch(const Show& show, const Guest& guest, Launch* l, std::string* error) {
    const char* reason;
    if (!device::make_parcel(show.memfd, &l->parcel, &reason)) {
        *error = std::string("cannot hand over the device: ") + reason;
        return false;
    }
    guest_environment(l, show.guest_end);
    l->argv = {const_cast<char*>(guest.program.c_str())};
    for (const std::string& a : guest.args) l->argv.push_back(const_cast<char*>(a.c_str()));
    l->argv.push_back(nullptr);
    // The show's programs read no input: the terminal's keys are the host's,
    // and a guest reading it from the background would stop for good.
    l->no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (l->no_input < 0 || pipe2(l->report, O_CLOEXEC) < 0) return cannot_start(guest, errno, error);
    return true;
}

// In the forked child: becomes the guest, or reports why it could not.
[[noreturn]] void become_guest(const Show& show, const Guest& guest, const Launch& l, pid_t host) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != host) _exit(127);
    // The guest gets the device's parcel, the lifeline and the standard three;
    // nothing else (a nested host's outer show stays out of reach).
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    fcntl(l.parcel, F_SETFD, 0);
    fcntl(show.guest_end, F_SETFD, 0);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    if (dup2(l.no_input, 0) == 0 && (guest.dir.empty() || chdir(guest.dir.c_str()) == 0))
        execve(guest.program.c_str(), l.argv.data(), l.envp.data());
    int e = errno;
    (void)!write(l.report[1], &e, sizeof e);
    _exit(127);
}

}  // namespace

bool start_guest(Show* show, const Guest& guest, std::string* error) {
    Launch l;
    if (!prepare_launch(*show, guest, &l, error)) return false;
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphaned parts come back to us to be reaped
    pid_t host = getpid();
    pid_t pid = fork();
    if (pid == 0) become_guest(*show, guest, l, host);
    int fork_error = errno;
    Launch::drop(&l.report[1]);
    Launch::drop(&l.no_input);
    Launch::drop(&l.parcel);  // the device waits in the guest's end
    if (pid < 0) return cannot_start(guest, fork_error, error);
    setpgid(pid, pid);
    show->guest = pid;
    int e = 0;
    bool exec_failed = read(l.report[0], &e, sizeof e) == sizeof e;
    if (exec_failed) {
        waitpid(pid, nullptr, 0);
        show->guest = -1;
        return cannot_start(guest, e, error);
    }
    return true;
}

void end_guest(Show*) {
    int64_t none = 0;
    if (!KillAtMs.compare_exchange_strong(none, monotonic_ms() + EndGraceMs)) return;
    kill_descendants(SIGTERM);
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
    kill_descendants();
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

// A seek ended the guest: every process goes, and the seek may start the
// show again. False when the show ends instead (a quit, a stop signal).
bool restarted(Show* show) {
    std::unique_lock lock(show->mutex);
    if (!show->restarting || show->user_quit || show->stop_signal || show->recorder_failed) return false;
    lock.unlock();
    size_t left = end_every_process(2000);
    lock.lock();
    show->left_behind = left;
    show->guest = -1;
    show->all_reaped = true;
    show->changed.notify_all();
    return left == 0;
}

}  // namespace

bool restart_guest(Show* show, uint32_t from_retrace) {
    std::unique_lock lock(show->mutex);
    show->restarting = true;
    lock.unlock();
    kill_descendants();  // at once: the show starts again, nothing of it is to end gracefully
    lock.lock();
    show->changed.wait(lock, [&] { return show->all_reaped || show->ended; });
    show->all_reaped = false;
    if (show->ended) return false;
    device::Block* b = show->block;
    memset(static_cast<void*>(b), 0, sizeof *b);  // every process of the show has gone: nobody maps it
    device::init_block(b, device::Clock::virtual_time, 0);
    b->hand_over_from = from_retrace;
    show->clock.turn = 0;
    std::string error;
    bool quitting = show->user_quit || show->stop_signal;
    bool started = !quitting && start_guest(show, show->started, &error);
    show->restarting = false;
    if (started) return true;
    if (!quitting) fprintf(stderr, "korvalin-pc: %s\n", error.c_str());
    lock.unlock();
    pthread_kill(Supervisor, SIGCHLD);  // no guest: the show ends
    return false;
}

namespace {

void supervise_guest(Show* show, int* status) {
    sigset_t s = supervised_signals();
    for (;;) {
        siginfo_t info;
        take_signal(show, next_signal(s, &info), false);
        if (reap(show, status) && !restarted(show)) return;
    }
}

}  // namespace

void supervise(Show* show) {
    Supervisor = pthread_self();
    sigset_t s = supervised_signals();
    int status = 0;
    supervise_guest(show, &status);
    // The guest has ended, so has the show: whatever it left running goes
    // too, and the host waits until every process is reaped.
    size_t left = end_every_process(2000);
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

void stop_supervising() {
    Supervising = false;
    pthread_kill(Supervisor, SIGCHLD);  // wakes it, or stays pending for its next wait
}

}  // namespace monitor
