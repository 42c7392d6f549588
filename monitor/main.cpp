// korvalin-pc: the virtual PC's host. Creates the device, starts the
// program on it, shows or records the screen, and ends with the program's
// exit status.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host.h"
#include "options.h"
#include "scan_out.h"
#include "show.h"
#include "start_thread.h"
#include "watch.h"

using namespace monitor;

namespace {

int fail(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

bool runnable(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        *error = "korvalin-pc: " + quoted(path) + ": " + (errno == ENOENT ? "no such program" : strerror(errno));
    else if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        *error = "korvalin-pc: " + quoted(path) + ": not an executable file";
    else return true;
    return false;
}

bool writable_directory(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) *error = quoted(path) + ": no such directory";
    else if (!S_ISDIR(st.st_mode)) *error = quoted(path) + ": not a directory";
    else if (access(path.c_str(), W_OK | X_OK) != 0) *error = quoted(path) + ": not writable";
    else return true;
    return false;
}

// The launcher finds its parts in its current directory: say so when that
// holds none, or the show plays only its pauses.
void warn_without_parts(const Guest& guest) {
    std::string name = guest.program.substr(guest.program.rfind('/') + 1);
    if (name != "KORVALIN") return;
    std::string dir = guest.dir;
    if (dir.empty()) {
        char cwd[PATH_MAX];
        dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    for (uint32_t p = 1; p <= show::PartCount; ++p)
        if (access((dir + "/" + show::Programs[p].file).c_str(), F_OK) == 0) return;
    fprintf(stderr, "korvalin-pc: %s holds no part program (%s to %s); the launcher looks there\n", quoted(dir).c_str(),
            show::Programs[1].file, show::Programs[show::PartCount].file);
}

// Where the show is seen, chosen before any file is made. In virtual time
// nobody watches unless asked to. *unseen when the default found nowhere
// to show it (said once nothing can refuse the run any more).
DisplayKind choose_display(const Options& options, std::string* no_window, bool* unseen) {
    *unseen = false;
    if (options.display != DisplayKind::automatic) return options.display;
    if (options.virtual_time) return DisplayKind::none;
    DisplayKind kind = window_reachable(no_window) ? DisplayKind::window
                       : isatty(1)                 ? DisplayKind::terminal
                                                   : DisplayKind::none;
    *unseen = kind == DisplayKind::none;
    return kind;
}

std::unique_ptr<Display> open_display(DisplayKind kind, const Options& options, Show* show, std::string* error) {
    std::unique_ptr<Display> display;
    if (kind == DisplayKind::window) display = open_window(options, error);
    if (kind == DisplayKind::terminal) display = open_terminal(options, error);
    if (kind == DisplayKind::none) display = open_no_display(&show->ended);
    if (!display) *error = "korvalin-pc: " + *error;
    return display;
}

// --frames and --record, each opened (and so proved writable) at once.
bool open_recorders(const Options& options, std::vector<std::unique_ptr<Recorder>>* out, std::string* error) {
    std::unique_ptr<Recorder> r;
    if (!options.frames_dir.empty() && !(r = open_frames_writer(options.frames_dir, error))) return false;
    if (r) out->push_back(std::move(r));
    if (!options.record.empty() && !(r = open_video_recorder(options, error))) return false;
    if (r) out->push_back(std::move(r));
    return true;
}

// The default program, the KORVALIN beside us, runs in its own directory
// where its parts are, so the show plays from anywhere.
Guest guest_of(const Options& options) {
    Guest guest{options.program, options.args, ""};
    if (!options.program_given) guest.dir = options.program.substr(0, options.program.rfind('/') + 1);
    return guest;
}

// The frames of the run: the show's, a part's alone, or not known (0).
uint32_t frames_of_run(const std::string& program) {
    int32_t p = show::program_of_file(program.substr(program.rfind('/') + 1));
    return p < 0 ? 0 : p == int32_t(show::Launcher) ? show::ShowFrames : show::frames_alone(uint32_t(p));
}

// The device, the show's clock at its speed, and the guest started. A
// start past the first frame runs in virtual time to it, handing over no
// frame before it; a watched show goes on in real time from there.
bool start_show(Show* show, const Options& options, const Guest& guest, std::string* error) {
    bool real = !options.virtual_time;
    if (!create_device(show, real ? device::Clock::real : device::Clock::virtual_time, error)) return false;
    show->started = guest;
    show->clip = options.clip;
    show->run_frames = frames_of_run(options.program);
    show->clock.speed = options.speed;
    show->block->speed_log2 = options.speed.log2;
    show->block->hand_over_from = options.clip.first + 1;
    if (options.clip.first > 0) show->block->clock = device::Clock::virtual_time;
    return start_guest(show, guest, error);
}

// Ends the show before its time (a thread that would not start, memory
// that ran out): every process of it ended, the supervisor joined.
void end_early(Show* show, std::thread* supervisor) {
    end_guest(show);
    show->ended.wait(false);
    stop_supervising();
    supervisor->join();
}

// The show's two threads. However main is left, the show ends first and
// they with it. A thread that cannot start ends the show before it has a
// frame: the recorders, given none, take back what they made.
struct Threads {
    Show* show;
    std::thread supervisor, scan_out;
    ~Threads() {
        if (supervisor.joinable()) end_early(show, &supervisor);
        if (!scan_out.joinable()) return;
        for (Recorder* r : show->recorders) r->abandon();  // a stalled FIFO holds it no longer
        scan_out.join();
    }
    bool start(const Options& options, DisplayKind kind, Frame* scanned, std::string* error) {
        if (!start_thread(&supervisor, error, supervise, show)) {
            do end_guest(show);
            while (waitpid(-1, nullptr, 0) > 0);
            return false;
        }
        // In real time with nobody watching there is nothing to scan out,
        // but for a clip's ends.
        bool clip = options.clip.first > 0 || options.clip.last != show::NoEnd;
        auto scan = options.virtual_time ? scan_out_virtual_time : scan_out_real_time;
        return !(options.virtual_time || kind != DisplayKind::none || clip) ||
               start_thread(&scan_out, error, scan, show, scanned);
    }
};

// The recordings closed, what went wrong said, and the host's status.
int finish(Show* show) {
    std::string error;
    bool cut_short = !show->clip_done && (show->stop_signal || show->user_quit || show->recorder_failed);
    bool kept = true;  // every recording closed and in place
    for (Recorder* r : show->recorders)
        if (!r->finish(cut_short, &error)) {
            fprintf(stderr, "korvalin-pc: %s\n", error.c_str());
            kept = false;
        }
    if (show->recorder_failed) {
        const std::string& why = show->recorder_error;
        fprintf(stderr, "korvalin-pc: %s; the show was cut short\n", why.empty() ? "out of memory" : why.c_str());
        return 1;
    }
    if (show->left_behind)
        fprintf(stderr, "korvalin-pc: %zu processes of the show would not end; they are left behind\n",
                show->left_behind);
    if (show->stop_signal) return 128 + show->stop_signal;
    if (!kept) return 1;
    if (show->clip_done || show->user_quit || show->ended_by_user) return 0;
    if (!show->reached && show->clip.first > 0) {
        fprintf(stderr, "korvalin-pc: --start-at %s: the run ended before frame %u\n",
                quoted(show->start_text).c_str(), show->clip.first);
        return 2;
    }
    return show->guest_status;
}

int run(int argc, char** argv) {
    Options options;
    std::string error;
    bool exit_now;
    if (!parse_options(argc, argv, &options, &error, &exit_now)) return fail(error);
    if (exit_now) {  // --help, --version
        fputs(error.c_str(), stdout);
        return 0;
    }
    if (!runnable(options.program, &error)) return fail(error);

    block_signals();
    Show show;
    std::string no_window;
    bool unseen;
    DisplayKind kind = choose_display(options, &no_window, &unseen);
    if (options.screenshot_dir != Options().screenshot_dir && !writable_directory(options.screenshot_dir, &error))
        return fail("korvalin-pc: --screenshots: " + error);
    // The frame the scan-out fills, made before any file is.
    std::unique_ptr<Frame> scanned(new (std::nothrow) Frame);
    if (!scanned) return fail("korvalin-pc: cannot start: out of memory");
    std::unique_ptr<Display> display = open_display(kind, options, &show, &error);
    if (!display) return fail(error);
    std::vector<std::unique_ptr<Recorder>> recorders;
    if (!open_recorders(options, &recorders, &error)) return fail("korvalin-pc: " + error);
    for (auto& r : recorders) show.recorders.push_back(r.get());

    Guest guest = guest_of(options);
    if (unseen)
        fprintf(stderr,
                "korvalin-pc: %s and standard output is no terminal: the show plays unseen "
                "(--record FILE or --frames DIR keeps it)\n",
                no_window.c_str());
    warn_without_parts(guest);
    show.start_text = options.start_at;
    if (!start_show(&show, options, guest, &error)) return fail("korvalin-pc: " + error);

    Threads threads{&show};
    if (!threads.start(options, kind, scanned.get(), &error)) return fail("korvalin-pc: " + error);
    watch(&show, display.get(), options.screenshot_dir);
    if (show.user_quit)  // a FIFO's stalled reader holds the scan-out no longer
        for (Recorder* r : show.recorders) r->abandon();
    if (threads.scan_out.joinable()) threads.scan_out.join();
    display.reset();  // the terminal view puts the terminal back here
    int status = finish(&show);
    stop_supervising();  // signals are taken until here
    threads.supervisor.join();
    return status;
}

}  // namespace

// Memory that runs out in the host is said in one line; what the run made
// is taken back on the way out.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("korvalin-pc: out of memory\n", stderr);
        return 2;
    }
}
