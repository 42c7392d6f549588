// launch.cpp: starting korvalin-pc from a test.
#include "launch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "processes.h"
#include "testkit.h"

namespace testkit {
namespace {

// Starts a program in a forked child, on a pty or with its output in files, and follows it through
// a pidfd until it ends. The Host constructor notes which processes are already below the test,
// then forks; the child runs become(), which ends in execvp or _exit. wait_for_end() reaps the
// child and joins the thread that drains the pty, so output and usage are to be read after it. The
// destructor ends what still runs, telling new processes from old by the noted list. run_host()
// does these steps in order for a test that needs just the result.
std::string text_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<pid_t> below_us() {
    std::vector<pid_t> found;
    for (const device::Descendant& d : device::descendants(getpid())) found.push_back(d.pid);
    return found;
}

// A pty whose other side is `*name`; -1 on failure.
int open_terminal(const winsize& size, std::string* name) {
    // O_NOCTTY keeps the pty from becoming the test's own controlling terminal. O_CLOEXEC keeps
    // this side out of the started program, which would otherwise hold its own terminal open after
    // the test closes it.
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) || unlockpt(fd) || ioctl(fd, TIOCSWINSZ, &size)) {
        ADD_FAILURE() << "no pty: " << strerror(errno);
        return fd;
    }
    *name = ptsname(fd);
    return fd;
}

// In the forked child: its directory, descriptors, environment and user,
// then the program.
[[noreturn]] void become(std::vector<std::string>& args, const HostOptions& o, const std::string& out_dir,
                         const std::string& pty_name) {
    // Comes before the opens and the exec below, so relative paths in o.files are taken from this
    // directory. Status 126 means the set-up failed, 127 that the program could not be executed.
    if (chdir((o.dir.empty() ? out_dir : o.dir).c_str()) != 0) _exit(126);
    if (o.on_terminal) {  // a session whose controlling terminal is the pty, the host in front
        // A new session has no controlling terminal, and on Linux the first terminal its leader
        // opens without O_NOCTTY becomes it. So setsid() has to come before the open.
        setsid();
        int tty = open(pty_name.c_str(), O_RDWR);
        if (tty < 0) _exit(126);
        dup2(tty, 0);
        dup2(tty, 1);
        if (o.errors_on_terminal) dup2(tty, 2);
        setenv("TERM", o.term, 1);
    } else {
        setpgid(0, 0);  // a group of its own, ended whole at a timeout
        dup2(open((out_dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    }
    if (!o.on_terminal || !o.errors_on_terminal)
        dup2(open((out_dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (const OpenFile& f : o.files) {
        int fd = open(f.path.c_str(), f.flags);
        // When open() already returned the wanted number there is nothing to move, and the close
        // would shut the very descriptor the program needs.
        if (fd < 0 || (fd != f.fd && (dup2(fd, f.fd) < 0 || close(fd) != 0))) _exit(126);
    }
    // The user id goes last, since setgroups and setgid need the rights it gives up. The files
    // above were opened with the test's own rights.
    if (o.user && (setgroups(0, nullptr) != 0 || setgid(o.user) != 0 || setuid(o.user) != 0)) _exit(126);
    unsetenv("KORVALIN_DEVICE");
    if (o.hold) setenv("KORVALIN_TEST_HOLD", o.hold, 1);
    for (const std::string& e : o.env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The limits last: under a tight address space this copy of the test
    // could allocate no more.
    for (auto [resource, bytes] : {std::pair{RLIMIT_FSIZE, o.file_size_limit}, {RLIMIT_AS, o.address_space_limit}}) {
        rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
        if (bytes) setrlimit(resource, &limit);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies leaves no host running (after setuid, which clears it)
    // Looks a name without a slash up in PATH, as o.env may have changed it above.
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

Host::Host(std::vector<std::string> args, const HostOptions& o) {
    static int started = 0;
    // The number gives each Host of this process its own directory (host.1, host.2); scratch_dir
    // would empty one that was used again.
    out_dir_ = scratch_dir("host." + std::to_string(++started));
    end_leftovers_ = o.end_leftovers;
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // what the host leaves behind comes to us
    // Taken before the fork, so the host itself is not on the list.
    before_ = below_us();
    args.insert(args.begin(), o.program.empty() ? show_dir() + "/korvalin-pc" : o.program);
    // Goes in front of the program inserted just before: under = {taskset, -c, 0} gives taskset -c
    // 0 korvalin-pc and then the arguments.
    args.insert(args.begin(), o.under.begin(), o.under.end());
    command_ = joined(args);
    std::string pty_name;
    if (o.on_terminal) terminal = open_terminal(o.size, &pty_name);
    pid = fork();
    if (pid == 0) become(args, o, out_dir_, pty_name);
    // Opened while the child is still unreaped, so its number cannot have passed to another
    // process yet. The descriptor polls readable once the child has ended.
    pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
    if (o.on_terminal && o.drain)
        drain_ = std::thread([this] {
            char buf[65536];
            for (pollfd p = {terminal, POLLIN, 0};;) {
                // draining_ is looked at only when 20 ms pass with nothing to read, so output
                // still waiting in the pty when the host ends is collected first.
                int ready = poll(&p, 1, 20);
                if (ready > 0) {
                    ssize_t n = read(terminal, buf, sizeof buf);
                    if (n <= 0) break;
                    drained_.append(buf, size_t(n));
                } else if (!draining_) {
                    break;
                }
            }
        });
}

Host::~Host() {
    if (!reaped_) kill(pid, SIGKILL);
    draining_ = false;
    // The thread reads from terminal, so it has to be gone before the descriptor is closed.
    if (drain_.joinable()) drain_.join();
    if (terminal >= 0) close(terminal);
    if (pidfd_ >= 0) close(pidfd_);
    if (!reaped_) waitpid(pid, nullptr, 0);
    if (!end_leftovers_) return;
    std::vector<pid_t> ours = left_behind();
    for (pid_t p : ours) kill(p, SIGKILL);
    for (pid_t p : ours) waitpid(p, nullptr, WNOHANG);
    // Takes any ended child of the test, not just this host's: a status still wanted from another
    // child must be collected before a Host is destroyed.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
}

void Host::signal(int sig) const { syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0); }

bool Host::ended() const {
    pollfd p = {pidfd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

int Host::wait_for_end(std::chrono::milliseconds limit) {
    pollfd p = {pidfd_, POLLIN, 0};
    bool ended = poll(&p, 1, int(limit.count())) > 0;
    if (!ended) {
        ADD_FAILURE() << command_ << ": did not end within " << limit.count() << " ms; killed with its process group";
        // The child leads its group in both cases, through setsid() or setpgid(), so its pid is
        // also the group's number.
        kill(-pid, SIGKILL);  // its group: a session's of its own on a terminal
    }
    int status = 0;
    wait4(pid, &status, 0, &usage);
    reaped_ = true;
    draining_ = false;
    if (drain_.joinable()) drain_.join();
    if (!ended) return -1;
    // An exit with 3 gives 3, an end by SIGTERM (15) gives 143. A host killed at the limit has
    // already returned -1 above, not 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The drain thread appends to drained_ without a lock, so on a terminal call this after
// wait_for_end(). With options.drain false it stays empty.
std::string Host::stdout_text() const { return terminal >= 0 ? drained_ : text_of(out_dir_ + "/stdout"); }

std::string Host::stderr_text() const { return text_of(out_dir_ + "/stderr"); }

std::vector<pid_t> Host::left_behind() const {
    std::vector<pid_t> left;
    for (pid_t p : below_us())
        if (std::find(before_.begin(), before_.end(), p) == before_.end() && (p != pid || !reaped_)) left.push_back(p);
    return left;
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string shell_command(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string line = "env -u KORVALIN_DEVICE";
    for (const std::string& e : env) line += (e.find('=') == std::string::npos ? " -u " : " ") + shell_quoted(e);
    line += " " + shell_quoted(show_dir() + "/korvalin-pc");
    for (const std::string& a : args) line += " " + shell_quoted(a);
    return line;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\'' || (!quoted && c == '\\' && i + 1 < line.size())) {
            in_word = true;
            if (c == '\'') quoted = !quoted;
            else word += line[++i];
        } else if (c == ' ' && !quoted) {
            if (in_word) out.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

HostRun run_host(const std::vector<std::string>& args, const HostOptions& options, std::chrono::milliseconds limit) {
    // Destroyed on return, after the output has been copied: with end_leftovers set, what the host
    // left has been sent SIGKILL before the caller sees the result.
    Host host(args, options);
    HostRun run;
    run.status = host.wait_for_end(limit);
    run.out = host.stdout_text();
    run.err = host.stderr_text();
    return run;
}

}  // namespace testkit
