// watch.cpp: the display's loop, and the commands carried out.
#include "watch.h"

#include <cstdio>
#include <memory>
#include <mutex>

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

// The frame on screen and the status shown with it. With a display that
// shows frames as they are posted, the loop and the poster share it under
// `mutex`; the display draws only under it.
struct OnScreen {
    std::mutex mutex;
    std::unique_ptr<Frame> frame = std::make_unique<Frame>();
    uint64_t seen = 0;
    bool have_frame = false;
    bool left = false;  // taken on the poster's thread, for the loop to show
    Status shown;
};

// On the loop's thread: the newest frame, or a new status, shown.
void show_newest(Show* show, Display* display, OnScreen* s, int ms) {
    bool fresh = show->mailbox.take_newer(&s->seen, &s->frame, ms);
    s->have_frame = s->have_frame || fresh;
    Status status = status_of(show, *s->frame);
    if (fresh || s->left || (s->have_frame && status != s->shown)) {
        display->show(*s->frame, status);
        s->shown = status;
        s->left = false;
    }
}

// On the poster's thread, just after its post: the frame shown there, or
// left to the loop, also while the loop holds the mutex: the poster never
// waits for the display. The status is read under the mutex, so that the
// last to show reads the show's latest.
void show_posted(Show* show, Display* display, OnScreen* s) {
    std::unique_lock lock(s->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return display->wake();
    if (!show->mailbox.take_newer(&s->seen, &s->frame, 0)) return;
    s->have_frame = true;
    Status status = status_of(show, *s->frame);
    if (display->show_posted(*s->frame, status)) {
        s->shown = status;
    } else {
        s->left = true;
        display->wake();
    }
}

}  // namespace

void watch(Show* show, Display* display, const std::string& screenshot_dir) {
    OnScreen s;
    std::unique_ptr<Frame> shot;  // the frame on screen, for a screenshot taken outside the mutex
    // A display that wakes on its input sleeps until a frame, a key or a
    // change of the show rings; the others are asked every 10 ms. One that
    // shows frames as posted (with no recorder to hold up) is woken by
    // none of them.
    const bool wakes = display->wakes();
    const bool posted_shown = wakes && display->shows_posted() && show->recorders.empty();
    if (wakes)
        show->mailbox.set_bell([show, display, &s, posted_shown](bool posted) {
            if (posted && posted_shown) show_posted(show, display, &s);
            else display->wake();
        });
    while (!show->ended) {
        Command command;
        bool newer;
        const Frame* on_screen = nullptr;
        {
            // Commands are carried out outside (a seek's replay, a
            // screenshot's files), so that the poster is not turned away meanwhile.
            std::lock_guard lock(s.mutex);
            show_newest(show, display, &s, wakes ? 0 : 10);
            command = display->pump();
            if (command == Command::screenshot && s.have_frame) {
                if (!shot) shot = std::make_unique<Frame>();
                *shot = *s.frame;
                on_screen = shot.get();
            }
            newer = show->mailbox.has_newer(s.seen);
        }
        carry_out(show, display, command, on_screen, screenshot_dir);
        // A frame posted while the display took its input did not wake it.
        if (wakes && command == Command::none && !show->ended && !newer) display->await_input(1000);
    }
    if (wakes) show->mailbox.set_bell({});
}

}  // namespace monitor
