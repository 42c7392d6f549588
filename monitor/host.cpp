// host.cpp: guest processes, signals and scan-out.
#include "host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"
#include "options.h"

extern char** environ;

namespace monitor {
namespace {

sigset_t supervised_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGRTMIN}) sigaddset(&s, sig);
    return s;
}

bool ended(Show* show) {
    std::lock_guard lock(show->mutex);
    return show->ended;
}

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The parent of `pid`, or -1 when it is gone.
pid_t parent_of(pid_t pid) {
    device::ProcStat s;
    return device::proc_stat(pid, &s) ? s.parent : -1;
}

// Every process below the host, each with its parent, from /proc: the
// show's processes, also those that left the guest's process group or
// session. The host is a subreaper, so an orphan comes back to it and stays
// in this list while it lives.
std::vector<std::pair<pid_t, pid_t>> descendants() {
    std::vector<std::pair<pid_t, pid_t>> all;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            pid_t pid = atoi(e->d_name);
            pid_t parent = pid > 0 ? parent_of(pid) : -1;
            if (parent > 0) all.push_back({pid, parent});
        }
        closedir(d);
    }
    std::vector<std::pair<pid_t, pid_t>> found;
    std::vector<pid_t> parents = {getpid()};
    for (size_t i = 0; i < parents.size(); ++i)
        for (auto [pid, parent] : all)
            if (parent == parents[i]) {
                found.push_back({pid, parent});
                parents.push_back(pid);
            }
    return found;
}

// SIGKILL to every process of the show, through a pidfd of the process
// found: a number reused by an unrelated process is never hit.
void kill_descendants() {
    for (auto [pid, parent] : descendants()) {
        int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue;  // gone already
        pid_t now = parent_of(pid);
        if (now == parent || now == getpid()) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        close(fd);
    }
}

// Ends every process of the show and reaps them all, within `limit_ms`.
// Returns how many were left at the deadline (stuck in the kernel).
size_t end_every_process(int64_t limit_ms) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    for (int64_t deadline = monotonic_ms() + limit_ms;;) {
        kill_descendants();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
        size_t left = descendants().size();
        if (left == 0 || monotonic_ms() >= deadline) return left;
        timespec nap = {0, 10'000'000};  // or the next SIGCHLD, whichever first
        sigtimedwait(&child, nullptr, &nap);
    }
}

// The screen at the start of retrace k: display memory through the DAC in
// mode 13h, else the empty text screen with its blinking cursor. The block
// is the guests' to write at any moment: each field is read once and made
// sound (a mode, 6-bit components, a plain name).
void snapshot(const device::Block* b, uint64_t retrace, uint64_t number, Frame* f) {
    f->number = number;
    f->retrace = retrace;
    f->mode = b->mode == ModeGraphics ? ModeGraphics : ModeText;
    memcpy(f->dac, b->dac, sizeof f->dac);
    for (auto& entry : f->dac)
        for (uint8_t& c : entry) c &= 63;
    memcpy(f->owner, b->owner, sizeof f->owner);
    f->owner[sizeof f->owner - 1] = 0;
    for (char* c = f->owner; *c; ++c)  // it names screenshot files and the window
        if (*c <= ' ' || *c > '~' || *c == '/') *c = '_';
    if (f->mode == ModeGraphics) {
        f->width = ScreenWidth;
        f->height = ScreenHeight;
        memcpy(f->pixels, b->vram, ScreenWidth * ScreenHeight);
        return;
    }
    f->width = TextWidth;
    f->height = TextHeight;
    device::text_screen(retrace, f->pixels);
}

// Real time: stops the clock where the show stands, or starts it again from
// there. The host's own clock decides; the block gets a copy for the guests.
void stop_clock(Show* show, int64_t now) {
    ShowClock& c = show->clock;
    c.paused = true;
    c.paused_at_ns = now - c.epoch_ns;
    if (c.kind != device::Clock::real) return;
    device::stop_clock(show->block, ++c.turn, device::ns_to_ticks(c.paused_at_ns));
    device::clock_turned(show->block);
}

void start_clock(Show* show, int64_t now) {
    ShowClock& c = show->clock;
    c.paused = false;
    c.epoch_ns = now - c.paused_at_ns;
    if (c.kind != device::Clock::real) return;
    device::start_clock(show->block, ++c.turn, c.epoch_ns);
    device::clock_turned(show->block);
}

// Waits while the show is paused and no step is asked for. False once the
// show has ended; true with the lock still held otherwise.
bool wait_while_paused(Show* show, std::unique_lock<std::mutex>& lock) {
    ShowClock& c = show->clock;
    show->changed.wait(lock, [&] { return show->ended || !c.paused || c.steps > 0; });
    return !show->ended;
}

// Paused, to the user: also while a step runs the clock to its frame.
bool held(const ShowClock& c) { return c.paused || c.stepping; }

// True when `pid` is a process of the show (below the host), never the host.
bool of_the_show(pid_t pid) {
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
        if (p == getpid()) return true;
    return false;
}

// With no part running under it, the guest korvalin-pc started is the
// program on screen while it shows mode 13h and has run no program of its
// own: a part run directly. A launcher between its parts never is, also
// when a part it ran was ended in mode 13h.
bool guest_on_screen(Show* show) {
    device::ProcStat s;
    if (show->block->mode != ModeGraphics || !device::proc_stat(show->guest, &s) || s.waited_faults) return false;
    for (auto [pid, parent] : descendants())
        if (parent == show->guest) return false;
    return true;
}

void deliver(Show* show, const Frame& f) {
    if (!show->recorder_failed)
        for (Recorder* r : show->recorders) {
            std::string error;
            if (!r->record(f, &error)) {
                show->recorder_error = error;
                show->recorder_failed = true;
                end_guest(show);
                break;
            }
        }
    show->mailbox.post(f);
}

}  // namespace

void Mailbox::post(const Frame& f) {
    {
        std::lock_guard lock(mutex_);
        frame_ = f;
        ++posted_;
    }
    ready_.notify_all();
}

bool Mailbox::take_newer(uint64_t* seen, Frame* out, int ms) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return posted_ != *seen; })) return false;
    *out = frame_;
    *seen = posted_;
    return true;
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

void pause_show(Show* show) {
    std::lock_guard lock(show->mutex);
    ShowClock& c = show->clock;
    int64_t now = device::monotonic_ns();
    if (!held(c)) stop_clock(show, now);
    else if (c.paused) start_clock(show, now);  // during a step the clock runs already: it runs on
    c.steps = 0;
    c.stepping = false;
    show->changed.notify_all();
}

void step_show(Show* show) {
    std::lock_guard lock(show->mutex);
    if (!held(show->clock) || show->clock.steps >= 1000) return;
    ++show->clock.steps;
    show->changed.notify_all();
}

bool paused(Show* show) {
    std::lock_guard lock(show->mutex);
    return held(show->clock);
}

void next_part(Show* show) {
    pid_t pid = show->block->owner_pid.load();  // a guest wrote it: checked before use
    bool top = pid <= 0 && guest_on_screen(show);
    if (top) pid = show->guest;
    if (pid <= 0) return;
    int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    if (of_the_show(pid)) {
        if (top) show->ended_by_user = true;
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }
    close(fd);
}

bool start_guest(Show* show, const Guest& guest, std::string* error) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe between fork and exec.
    std::string var =
        std::string(device::EnvName) + "=" + std::to_string(show->memfd) + ":" + std::to_string(show->guest_end);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, device::EnvName, strlen(device::EnvName)) != 0 || (*e)[strlen(device::EnvName)] != '=')
            envp.push_back(*e);
    envp.push_back(var.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(guest.program.c_str())};
    for (const std::string& a : guest.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto failed = [&](int e) {
        *error = "cannot start " + quoted(guest.program) + ": " + strerror(e);
        return false;
    };
    // The show's programs read no input: the terminal's keys are the host's,
    // and a guest reading it from the background would stop for good.
    int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (no_input < 0) return failed(errno);
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        int e = errno;
        close(no_input);
        return failed(e);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphaned parts come back to us to be reaped
    sigset_t none;
    sigemptyset(&none);
    pid_t host = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != host) _exit(127);
        // The guest gets the device, the lifeline and the standard three;
        // nothing else (a nested host's outer show stays out of reach).
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        fcntl(show->memfd, F_SETFD, 0);
        fcntl(show->guest_end, F_SETFD, 0);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        if (dup2(no_input, 0) == 0 && (guest.dir.empty() || chdir(guest.dir.c_str()) == 0))
            execve(guest.program.c_str(), argv.data(), envp.data());
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    int fork_error = errno;
    close(report[1]);
    close(no_input);
    if (pid < 0) {
        close(report[0]);
        return failed(fork_error);
    }
    setpgid(pid, pid);
    show->guest = pid;
    int e = 0;
    bool exec_failed = read(report[0], &e, sizeof e) == sizeof e;
    close(report[0]);
    if (exec_failed) {
        waitpid(pid, nullptr, 0);
        show->guest = -1;
        return failed(e);
    }
    return true;
}

void end_guest(Show*) { kill_descendants(); }

void supervise(Show* show) {
    sigset_t s = supervised_signals();
    int status = 0;
    for (bool guest_ended = false; !guest_ended;) {
        siginfo_t info;
        int sig = sigwaitinfo(&s, &info);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            show->stop_signal = sig;
            end_guest(show);
        }
        // The keys' commands, for scripts: Space, '.' and 'n'.
        if (sig == SIGUSR1) pause_show(show);
        if (sig == SIGUSR2) step_show(show);
        if (sig == SIGRTMIN) next_part(show);
        // Orphans of the show come back to us: reap them as they end.
        for (pid_t p; (p = waitpid(-1, &status, WNOHANG)) > 0;)
            if (p == show->guest) {
                guest_ended = true;
                break;
            }
    }
    // The guest has ended, so has the show: whatever it left running goes
    // too, and the host waits until every process is reaped.
    size_t left = end_every_process(2000);
    std::lock_guard lock(show->mutex);
    show->guest_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    show->left_behind = left;
    show->ended = true;
    show->changed.notify_all();
}

void scan_out_real_time(Show* show) {
    // Like a monitor: the frame of retrace k is what memory holds as the
    // scan of the frame before it ends, half a millisecond before k starts.
    // By the host's own clock: nothing a guest writes moves it.
    const device::Block* b = show->block;
    const int64_t period = device::ticks_to_ns(device::TicksPerRetrace);
    auto frame = std::make_unique<Frame>();
    uint64_t number = 0;
    device::schedule_for_deadlines();  // this thread only: the displays keep their ordinary policy
    for (uint64_t k = 1;;) {
        int64_t epoch;
        {
            std::unique_lock lock(show->mutex);
            if (!wait_while_paused(show, lock)) return;
            if (show->clock.paused) {  // a step: the clock runs to the next frame
                --show->clock.steps;
                show->clock.stepping = true;
                start_clock(show, device::monotonic_ns());
            }
            epoch = show->clock.epoch_ns;
        }
        int64_t at = epoch + device::ticks_to_ns(device::retrace_start(k)) - 500'000;
        int64_t now = device::monotonic_ns();
        if (now > at + period) {  // fell behind: skip ahead
            k = device::ns_to_ticks(now - epoch) / device::TicksPerRetrace + 1;
            continue;
        }
        // An absolute sleep to the snapshot, never more than a frame: a pause,
        // a step or the end of the show is noticed within one.
        int64_t until = std::min(at, now + period);
        timespec ts = {time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
        {
            std::lock_guard lock(show->mutex);
            // Paused or moved on meanwhile: this frame's time has not come.
            if (until < at || show->clock.paused || show->clock.epoch_ns != epoch) continue;
        }
        snapshot(b, k++, number++, frame.get());
        {
            std::lock_guard lock(show->mutex);
            if (show->clock.stepping) {
                show->clock.stepping = false;
                stop_clock(show, device::monotonic_ns());
            }
        }
        deliver(show, *frame);
    }
}

void scan_out_virtual_time(Show* show) {
    device::Block* b = show->block;
    auto frame = std::make_unique<Frame>();
    uint64_t number = 0;
    for (;;) {
        // A guest waits for frame k: while paused the host holds it back,
        // one frame a step.
        if (uint32_t k = device::frame_request(b)) {
            {
                std::unique_lock lock(show->mutex);
                if (!wait_while_paused(show, lock)) return;
                if (show->clock.paused) --show->clock.steps;
            }
            snapshot(b, k, number++, frame.get());
            device::frame_done(b, k);  // the guest goes on while we keep the frame
            deliver(show, *frame);
            continue;
        }
        if (ended(show)) return;
        device::await_frame_request(show->host_end, 20);
    }
}

}  // namespace monitor
