// host.cpp: guest processes, signals and scan-out.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"

extern char** environ;

namespace monitor {
namespace {

sigset_t supervised_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&s, sig);
    return s;
}

bool ended(Show* show) {
    std::lock_guard lock(show->mutex);
    return show->ended;
}

// The screen at the start of retrace k: display memory through the DAC in
// mode 13h, else the empty text screen with its blinking cursor.
void snapshot(const device::Block* b, uint64_t retrace, uint64_t number, Frame* f) {
    f->number = number;
    f->retrace = retrace;
    f->mode = b->mode;
    memcpy(f->dac, b->dac, sizeof f->dac);
    memcpy(f->owner, b->owner, sizeof f->owner);
    f->owner[sizeof f->owner - 1] = 0;
    if (b->mode == ModeGraphics) {
        f->width = ScreenWidth;
        f->height = ScreenHeight;
        memcpy(f->pixels, b->vram, ScreenWidth * ScreenHeight);
        return;
    }
    f->width = TextWidth;
    f->height = TextHeight;
    device::text_screen(retrace, f->pixels);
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
    return true;
}

bool start_guest(Show* show, const std::string& program, const std::vector<std::string>& args, std::string* error) {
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
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        *error = std::string("cannot start ") + program + ": " + strerror(errno);
        return false;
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
        fcntl(show->memfd, F_SETFD, 0);
        fcntl(show->guest_end, F_SETFD, 0);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        *error = std::string("cannot start ") + program + ": " + strerror(errno);
        return false;
    }
    setpgid(pid, pid);
    show->guest = pid;
    int e = 0;
    bool failed = read(report[0], &e, sizeof e) == sizeof e;
    close(report[0]);
    if (failed) {
        *error = std::string("cannot start ") + program + ": " + strerror(e);
        waitpid(pid, nullptr, 0);
        show->guest = -1;
        return false;
    }
    return true;
}

void end_guest(Show* show) {
    if (show->guest > 0) kill(-show->guest, SIGKILL);
}

void supervise(Show* show) {
    sigset_t s = supervised_signals();
    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&s, &info);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            show->stop_signal = sig;
            end_guest(show);
        }
        int status;
        for (pid_t p; (p = waitpid(-1, &status, WNOHANG)) > 0;) {
            if (p != show->guest) continue;
            kill(-show->guest, SIGKILL);  // whatever the guest left running
            while (waitpid(-1, nullptr, WNOHANG) > 0) {}
            std::lock_guard lock(show->mutex);
            show->guest_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            show->ended = true;
            show->changed.notify_all();
            return;
        }
    }
}

void scan_out_real_time(Show* show) {
    // Like a monitor: the frame of retrace k is what memory holds as the
    // scan of the frame before it ends, half a millisecond before k starts.
    const device::Block* b = show->block;
    auto frame = std::make_unique<Frame>();
    uint64_t number = 0;
    for (uint64_t k = 1; !ended(show); ++k) {
        int64_t at = b->epoch_ns + device::ticks_to_ns(device::retrace_start(k)) - 500'000;
        int64_t now_ns = device::monotonic_ns();
        if (now_ns > at + device::ticks_to_ns(device::TicksPerRetrace)) {  // fell behind: skip ahead
            k = device::ns_to_ticks(now_ns - b->epoch_ns) / device::TicksPerRetrace;
            continue;
        }
        // One absolute sleep to the snapshot; the end of the show is noticed within a frame.
        timespec ts = {time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
        snapshot(b, k, number++, frame.get());
        deliver(show, *frame);
    }
}

void scan_out_virtual_time(Show* show) {
    device::Block* b = show->block;
    auto frame = std::make_unique<Frame>();
    uint64_t number = 0;
    for (;;) {
        if (uint32_t k = device::frame_request(b)) {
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
