// korvalin-pc: the virtual PC's host. Creates the device, starts the
// program on it, shows or records the screen, and ends with the program's
// exit status.
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host.h"
#include "options.h"
#include "show.h"

using namespace monitor;

namespace {

int fail(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

bool runnable(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) *error = "korvalin-pc: " + quoted(path) + ": no such program";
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    bool exit_now;
    if (!parse_options(argc, argv, &options, &error, &exit_now)) return fail(error);
    if (exit_now) {
        fputs(error.c_str(), stdout);
        return 0;
    }
    if (!runnable(options.program, &error)) return fail(error);

    block_signals();
    Show show;
    // Where the show is seen, chosen before any file is made. In virtual
    // time nobody watches unless asked to.
    DisplayKind kind = options.display;
    std::string no_window;
    bool unseen = false;  // said once nothing can refuse the run any more
    if (kind == DisplayKind::automatic && !options.virtual_time) {
        kind = window_reachable(&no_window) ? DisplayKind::window
               : isatty(1)                  ? DisplayKind::terminal
                                            : DisplayKind::none;
        unseen = kind == DisplayKind::none;
    } else if (kind == DisplayKind::automatic) {
        kind = DisplayKind::none;
    }
    if (options.screenshot_dir != Options().screenshot_dir && !writable_directory(options.screenshot_dir, &error))
        return fail("korvalin-pc: --screenshots: " + error);
    std::unique_ptr<Display> display;
    if (kind == DisplayKind::window) display = open_window(options, &error);
    if (kind == DisplayKind::terminal) display = open_terminal(options, &error);
    if (kind != DisplayKind::none && !display) return fail("korvalin-pc: " + error);

    std::unique_ptr<Recorder> frames;
    if (!options.frames_dir.empty() && !(frames = open_frames_writer(options.frames_dir, &error)))
        return fail("korvalin-pc: " + error);
    if (frames) show.recorders.push_back(frames.get());
    std::unique_ptr<Recorder> video;
    if (!options.record.empty() && !(video = open_video_recorder(options, &error)))
        return fail("korvalin-pc: " + error);
    if (video) show.recorders.push_back(video.get());

    // The default program, the KORVALIN beside us, runs in its own directory
    // where its parts are, so the show plays from anywhere.
    Guest guest{options.program, options.args, ""};
    if (!options.program_given) guest.dir = options.program.substr(0, options.program.rfind('/') + 1);
    if (unseen)
        fprintf(stderr,
                "korvalin-pc: %s and standard output is no terminal: the show plays unseen "
                "(--record FILE or --frames DIR keeps it)\n",
                no_window.c_str());
    warn_without_parts(guest);
    if (!create_device(&show, options.virtual_time ? device::Clock::virtual_time : device::Clock::real, &error) ||
        !start_guest(&show, guest, &error))
        return fail("korvalin-pc: " + error);

    std::thread supervisor(supervise, &show);
    // In real time with nobody watching there is nothing to scan out.
    std::thread scan_out;
    if (options.virtual_time) scan_out = std::thread(scan_out_virtual_time, &show);
    else if (display) scan_out = std::thread(scan_out_real_time, &show);

    if (display) {
        auto frame = std::make_unique<Frame>();
        uint64_t seen = 0;
        bool have_frame = false;
        Status shown;
        for (;;) {
            {
                std::lock_guard lock(show.mutex);
                if (show.ended) break;
            }
            bool fresh = show.mailbox.take_newer(&seen, frame.get(), 10);
            have_frame = have_frame || fresh;
            // A new frame, or the same one under a new status line.
            Status status{paused(&show), frame->number};
            if (fresh || (have_frame && status.paused != shown.paused)) {
                display->show(*frame, status);
                shown = status;
            }
            Command command = display->pump();
            if (command == Command::quit && !show.user_quit) {
                show.user_quit = true;
                end_guest(&show);
            }
            if (command == Command::pause) pause_show(&show);
            if (command == Command::step) step_show(&show);
            if (command == Command::next_part) next_part(&show);
        }
    } else {
        std::unique_lock lock(show.mutex);
        show.changed.wait(lock, [&] { return show.ended; });
    }
    supervisor.join();
    if (scan_out.joinable()) scan_out.join();
    display.reset();  // the terminal view puts the terminal back here

    bool cut_short = show.stop_signal || show.user_quit || show.recorder_failed;
    for (Recorder* r : show.recorders)
        if (!r->finish(cut_short, &error)) fprintf(stderr, "korvalin-pc: %s\n", error.c_str());
    if (show.recorder_failed) {
        fprintf(stderr, "korvalin-pc: %s; the show was cut short\n", show.recorder_error.c_str());
        return 1;
    }
    if (show.left_behind)
        fprintf(stderr, "korvalin-pc: %zu processes of the show would not end; they are left behind\n",
                show.left_behind);
    if (show.stop_signal) return 128 + show.stop_signal;
    if (show.user_quit || show.ended_by_user) return 0;
    return show.guest_status;
}
