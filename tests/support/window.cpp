// window.cpp: a private X server and korvalin-pc's window on it.
#include "window.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launch.h"

namespace testkit {

Xvfb::Xvfb(const char* screen) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-noreset", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string number;
    pollfd p = {pipe_fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 30000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Output in_window(const Xvfb& x, const std::string& dir, const std::string& args, const char* hold,
                 const std::string& title, const std::string& steps) {
    // LSAN_OPTIONS: with the sanitizers on, the X11, D-Bus and GL libraries
    // under SDL keep allocations to the end that would count as leaks.
    Host host(words("--display window " + args),
              {.dir = dir, .env = {"DISPLAY=" + x.display(), "LSAN_OPTIONS=detect_leaks=0"}, .hold = hold});
    int status = -1;
    std::thread reaper([&] { status = host.wait_for_end(std::chrono::minutes(5)); });  // $pc goes once it ends
    Output said = shell("cd " + dir + " && export DISPLAY=" + x.display() + " && pc=" + std::to_string(host.pid) +
                            "; for i in $(seq 200); do sleep 0.05; id=$(xdotool search --name " + shell_quoted(title) +
                            " 2>/dev/null | head -1); [ -n \"$id\" ] && break; done; " + steps,
                        true);
    host.signal(SIGTERM);
    reaper.join();
    return {status, said.text + host.stdout_text() + host.stderr_text()};
}

}  // namespace testkit
