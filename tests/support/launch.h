// launch.h: the one way tests start korvalin-pc (or a program that starts
// it itself), in the background or to its end.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testkit {

// A file opened on descriptor `fd` of the started program.
struct OpenFile {
    int fd;
    std::string path;
    int flags;  // open(2)'s: O_RDONLY, O_RDWR, ...
};

struct HostOptions {
    std::string dir;                      // its current directory; default: its output directory
    std::vector<std::string> env;         // "NAME=value" set, "NAME" unset; KORVALIN_DEVICE is unset first
    const char* hold = nullptr;           // KORVALIN_TEST_HOLD: the guests that wait until ended
    bool on_terminal = false;             // a session on a pty of its own: standard input and output, TERM set
    bool drain = true;                    // on_terminal: the launcher reads the pty (keeps it); false: the test does
    winsize size = {24, 80, 0, 0};        // on_terminal: the pty's rows, columns, pixels
    const char* term = "xterm-256color";  // on_terminal: TERM
    bool errors_on_terminal = false;      // on_terminal: standard error there too, not in a file
    uid_t user = 0;                       // run as this user and group (from a test run as root)
    off_t file_size_limit = 0;            // RLIMIT_FSIZE in bytes, 0: none
    off_t address_space_limit = 0;        // RLIMIT_AS in bytes, 0: none
    std::string program;                  // what starts; default korvalin-pc
    std::vector<std::string> under;       // a program it runs under, with that one's options (taskset -c 0)
    std::vector<OpenFile> files;          // opened before it starts
    bool end_leftovers = true;            // the Host's end kills and reaps what the host left; false: the test looks
};

// korvalin-pc (or options.program) started in the background with `args`.
// Standard output and error go to files of its own output directory, or to
// its terminal. The test becomes a subreaper: whatever the host leaves
// comes back to it, and its end ends and reaps every process below the test
// that was not there before (unless options.end_leftovers is false).
class Host {
public:
    explicit Host(std::vector<std::string> args, const HostOptions& options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    pid_t pid = -1;
    int terminal = -1;  // the pty's side of the test, with on_terminal
    rusage usage = {};  // the host's, once it has ended

    // Sends `sig` to the host, never to a process that took its number
    // after it ended.
    void signal(int sig) const;
    // True once it has ended (it stays unreaped until wait_for_end).
    bool ended() const;
    // Its exit status (or 128 + signal) once it ends within `limit`; else a
    // failure of the test, and -1: it is killed then, with its process group.
    int wait_for_end(std::chrono::milliseconds limit);
    std::string stdout_text() const;  // what it wrote, or the drained terminal's bytes
    std::string stderr_text() const;
    // Processes the host left, once it has been reaped: zombies too.
    std::vector<pid_t> left_behind() const;

private:
    std::string out_dir_;
    std::string command_;  // for a message
    int pidfd_ = -1;
    bool reaped_ = false;
    bool end_leftovers_ = true;
    std::vector<pid_t> before_;  // below the test before the host started
    std::atomic<bool> draining_{true};
    std::thread drain_;
    std::string drained_;
};

struct HostRun {
    int status = -1;  // exit status, 128 + signal, or -1: killed at the limit
    std::string out, err;
};

// The command line of korvalin-pc with `args` for a shell that cannot be
// ours (a tmux pane's): KORVALIN_DEVICE unset, then `env` as in HostOptions,
// every word quoted.
std::string shell_command(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// `s` quoted for a shell.
std::string shell_quoted(const std::string& s);

// `line` split at its spaces as a shell splits it, for a table of command
// lines: '...' quotes (an empty word too), a backslash escapes one character.
// Nothing else is special.
std::vector<std::string> words(const std::string& line);

// `args` joined by spaces, for a message.
std::string joined(const std::vector<std::string>& args);

// korvalin-pc with `args` to its end (killed after `limit`, a failure).
HostRun run_host(const std::vector<std::string>& args, const HostOptions& options = {},
                 std::chrono::milliseconds limit = std::chrono::minutes(5));

}  // namespace testkit
