// terminal_tty.cpp: raw mode, writes, reads and the restore.
//
// Frames go out through a non-blocking description of the terminal's own,
// so the shell's stays as it was. The terminal is put back on every way
// out: by the main flow when the show ends, at exit, from the handlers of
// the host's own fatal signals and SIGQUIT, and on SIGTSTP before the
// host stops (set up again on SIGCONT). The restore finishes the frame
// being sent and then puts the terminal back; what a stuck terminal does
// not take within a bounded wait is left to a process of its own that
// writes it whole once the terminal takes bytes again, and ends when the
// terminal is gone.
#include "terminal_tty.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "frontend.h"

namespace monitor {
namespace {

// What the restore needs, kept where a signal handler can reach it.
struct {
    std::atomic<bool> changed{false};
    std::atomic<bool> continued{false};
    bool have_termios = false;
    int input = -1;       // standard input, when it is the terminal
    int read_from = -1;   // the terminal opened again for reading, not blocking
    int output = -1;      // and for writing, not blocking
    char output_path[32] = {};
    termios saved = {};
    std::atomic<const char*> unsent{nullptr};
    std::atomic<size_t> unsent_size{0};
} Tty;

// Enter ends an image or sequence cut short by a signal first.
constexpr char EnterSequence[] = "\033[?1049h\033[?25l";  // own screen, no cursor
constexpr char LeaveSequence[] = "\033\\\033[0m\033[?25h\033[?1049l";
constexpr int RestoreWaitMs = 500;  // for a terminal that takes nothing

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// Writes what the terminal takes now; returns how much that was.
size_t write_some(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(Tty.output, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

void set_raw_mode() {
    if (!Tty.have_termios) return;
    termios raw = Tty.saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // keys are not echoed over the picture; Ctrl-C still signals
    raw.c_iflag &= ~tcflag_t(IXON);           // Ctrl-S does not stop the output
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z comes as a key (SIGTSTP from outside still stops us)
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ comes as a key and quits like q
    tcsetattr(Tty.input, TCSANOW, &raw);
}

// Sets the terminal up: raw mode, own screen, no cursor. Safe in a signal handler.
void set_up() {
    if (Tty.input >= 0) Tty.have_termios = tcgetattr(Tty.input, &Tty.saved) == 0;
    set_raw_mode();
    Tty.changed = true;
    write_within(EnterSequence, sizeof EnterSequence - 1, RestoreWaitMs);
}

// Writes `a` then `b` whole on a blocking description of its own, in one
// write while the terminal is stuck (so nothing else gets in between); ends
// when they are out or the terminal is gone. In a process of its own.
[[noreturn]] void finish_writing(const char* a, size_t a_size, const char* b, size_t b_size) {
    signal(SIGTTOU, SIG_IGN);  // a background process may still write
    int fd = open(Tty.output_path, O_WRONLY | O_NOCTTY);
    if (fd < 0) _exit(1);
    static char rest[1 << 16];
    if (a_size + b_size <= sizeof rest) {
        if (a_size) memcpy(rest, a, a_size);
        if (b_size) memcpy(rest + a_size, b, b_size);
        a = rest, a_size += b_size, b_size = 0;
    }
    auto write_all = [fd](const char* data, size_t size) {
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(1);  // EIO, hangup: the terminal is gone
            done += size_t(n);
        }
    };
    write_all(a, a_size);
    write_all(b, b_size);
    _exit(0);
}

// Writes the rest of the frame and then `leave` within the bounded wait;
// what the terminal does not take by then a writer of its own finishes.
void finish(const char* leave, size_t leave_size) {
    const char* frame = Tty.unsent.exchange(nullptr);
    size_t frame_size = frame ? Tty.unsent_size.load() : 0;
    size_t done = write_some(frame, frame_size);
    done += done == frame_size ? write_some(leave, leave_size) : 0;
    if (done == frame_size + leave_size) return;
    pid_t pid = fork();
    if (pid == 0) {
        if (done < frame_size) finish_writing(frame + done, frame_size - done, leave, leave_size);
        finish_writing(leave + (done - frame_size), leave_size - (done - frame_size), nullptr, 0);
    }
    if (pid < 0) return;
    // Waits a bounded time for it (the terminal may take it at once); then
    // the writer holds the terminal and is left to finish alone.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd p = {pidfd, POLLIN, 0};
    for (int64_t end = now_ns() + RestoreWaitMs * 1000000ll; pidfd >= 0 && now_ns() < end;)
        if (poll(&p, 1, int((end - now_ns()) / 1000000 + 1)) > 0) {
            waitpid(pid, nullptr, 0);
            break;
        }
    if (pidfd >= 0) close(pidfd);
}

void on_fatal_signal(int sig) {
    int saved_errno = errno;
    restore_terminal();
    errno = saved_errno;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Puts the terminal back, stops, and on SIGCONT sets it up again.
void on_stop(int) {
    int saved_errno = errno;
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Continued.
    signal(SIGTSTP, on_stop);
    set_up();
    Tty.continued = true;
    errno = saved_errno;
}

}  // namespace

size_t write_within(const char* data, size_t size, int ms) {
    int64_t end_ns = now_ns() + ms * 1000000ll;
    for (size_t done = 0;;) {
        done += write_some(data + done, size - done);
        if (done == size) return done;
        int64_t left_ns = end_ns - now_ns();
        pollfd p = {Tty.output, POLLOUT, 0};
        if (left_ns <= 0 || (poll(&p, 1, int(left_ns / 1000000 + 1)) < 0 && errno != EINTR) ||
            (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return done;
    }
}

bool take_terminal(std::string* error) {
    if (!isatty(1)) {
        *error = "--display terminal: standard output is not a terminal";
        return false;
    }
    // A description of our own, so not blocking changes nothing for the shell.
    Tty.output = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Tty.output < 0) {
        *error = std::string("--display terminal: cannot open the terminal: ") + strerror(errno);
        return false;
    }
    snprintf(Tty.output_path, sizeof Tty.output_path, "/proc/self/fd/%d", Tty.output);
    if (isatty(0)) {
        Tty.input = 0;
        Tty.read_from = open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    atexit(restore_terminal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) signal(sig, on_fatal_signal);
    signal(SIGTSTP, on_stop);
    set_up();
    return true;
}

void set_unsent(const char* data, size_t size) {
    Tty.unsent = nullptr;
    Tty.unsent_size = size;
    Tty.unsent = size ? data : nullptr;
}

std::string read_terminal() {
    std::string got;
    pollfd p = {Tty.read_from, POLLIN, 0};
    while (Tty.read_from >= 0 && got.size() < 256 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buf[64];
        ssize_t n = read(Tty.read_from, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

std::string ask_attributes() {
    if (Tty.read_from < 0) return "";
    write_within("\033[c", 3, 200);
    std::string answer;
    pollfd p = {Tty.read_from, POLLIN, 0};
    while (answer.find('c') == std::string::npos && poll(&p, 1, 200) > 0) {
        char buf[64];
        ssize_t n = read(Tty.read_from, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    return answer;
}

void terminal_size(int* cols, int* rows, int* x_pixels, int* y_pixels) {
    winsize ws = {};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) ws = {24, 80, 0, 0};
    *cols = ws.ws_col, *rows = ws.ws_row, *x_pixels = ws.ws_xpixel, *y_pixels = ws.ws_ypixel;
}

bool terminal_continued() { return Tty.continued.exchange(false); }

void restore_terminal() {
    if (!Tty.changed.exchange(false)) return;
    if (Tty.have_termios) tcsetattr(Tty.input, TCSANOW, &Tty.saved);
    finish(LeaveSequence, sizeof LeaveSequence - 1);
}

}  // namespace monitor
