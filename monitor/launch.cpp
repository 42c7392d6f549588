// launch.cpp: the guest's start: a process group of its own, the device's
// parcel and the lifeline, and no other descriptor of ours.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_linux.h"
#include "quoted.h"

extern char** environ;

namespace monitor {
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
    *error = "cannot start " + device::quoted(guest.program) + ": " + strerror(e);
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

}  // namespace monitor
