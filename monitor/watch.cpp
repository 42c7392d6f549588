// watch.cpp: the display's loop, and the commands carried out.
#include "watch.h"

#include <cstdio>
#include <memory>

#include "host.h"
#include "timeline.h"

namespace monitor {
namespace {

// The display's own commands here; the show's through obey().
void carry_out(Show* show, Display* display, Command command, const Frame* on_screen, const std::string& dir) {
    switch (command) {
    case Command::leave:
        if (display->fullscreen()) display->set_fullscreen(false);
        else obey(show, Command::quit);
        break;
    case Command::fullscreen: display->set_fullscreen(!display->fullscreen()); break;
    case Command::screenshot: {
        if (!on_screen) break;
        std::string paths, error;
        if (save_screenshot(*on_screen, dir, &paths, &error)) fprintf(stderr, "korvalin-pc: saved %s\n", paths.c_str());
        else fprintf(stderr, "korvalin-pc: no screenshot: %s\n", error.c_str());
        break;
    }
    default: obey(show, command);
    }
}

// What the status line says of the frame on screen.
Status status_of(Show* show, const Frame& f) {
    Status s;
    s.paused = paused(show);
    s.frame = f.number;
    s.speed_log2 = speed(show).log2;
    int32_t p = show::program_of_file(f.owner);
    s.program = p >= 0 ? show::title(uint32_t(p)) : std::string(f.owner);
    return s;
}

}  // namespace

void watch(Show* show, Display* display, const std::string& screenshot_dir) {
    auto frame = std::make_unique<Frame>();
    uint64_t seen = 0;
    bool have_frame = false;
    Status shown;
    // A display that wakes on its input sleeps until a frame, a key or a
    // change of the show rings; the others are asked every 10 ms.
    const bool wakes = display->wakes();
    if (wakes) show->mailbox.set_bell([display] { display->wake(); });
    while (!show->ended) {
        bool fresh = show->mailbox.take_newer(&seen, &frame, wakes ? 0 : 10);
        have_frame = have_frame || fresh;
        Status status = status_of(show, *frame);
        if (fresh || (have_frame && status != shown)) {
            display->show(*frame, status);
            shown = status;
        }
        Command command = display->pump();
        carry_out(show, display, command, have_frame ? frame.get() : nullptr, screenshot_dir);
        // A frame posted while the display took its input did not wake it.
        if (wakes && command == Command::none && !show->ended && !show->mailbox.has_newer(seen))
            display->await_input(1000);
    }
    if (wakes) show->mailbox.set_bell({});
}

}  // namespace monitor
