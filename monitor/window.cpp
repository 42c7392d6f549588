// window.cpp: the screen in an SDL2 window.
//
// With a graphics card: indices -> our 256-entry ARGB table -> a streaming
// texture of the screen's own size (320x200, or 640x400 for the text
// screen) -> the rectangle the window holds (see scaling.h). "sharp" (the
// default) first blows the screen up with nearest neighbour to the next
// whole multiple of its size in a target texture, then takes one linear
// step down to the largest 4:3 rectangle, each mode 13h pixel 5 wide to 6
// tall: pixels stay sharp and even, only their edges are blended.
// "integer" shows whole blocks only (the rectangle is then only near 4:3);
// "stretch" is one linear step.
//
// "crt" draws the screen with one linear step, then a texture made once
// per size from crt.h's rule (its beams and grille over a flat grey) blended
// over it as twice their product: the painter's look, less the beams'
// widening with brightness.
//
// Without one (no card, Xvfb, remote X, GL drawn by the processor) the
// same picture is drawn by our Painter straight from the indices into
// pixels the X server shares (x_image.h; SDL's window surface where it
// shares none), only where source pixels changed, and only those
// rectangles go to the display: a few thousand pixels a frame for most of
// the show, nothing while it holds still.
//
// The main loop shows the newest complete frame; the emulated 70.086 Hz
// goes on by its own clock. Into shared pixels, the scan-out's thread
// draws and sends each frame itself as it posts it (watch.cpp): the loop
// wakes for input only, one wake a frame less. While paused, a small line
// says so and gives the frame number; it is drawn over the window only,
// never saved.
//
// Keys: each names its command in the command table (commands.cpp), by
// SDL's name for it; the host carries the commands out.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend.h"
#include "options.h"
#include "rendered.h"
#include "scaling.h"
#include "timeline.h"
#include "wake_up.h"
#include "x_image.h"

namespace monitor {
namespace {

SDL_Rect sdl_rect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

// The layout of a surface of 32-bit pixels with 8-bit channels.
bool layout_of(const SDL_PixelFormat* f, PixelLayout* out) {
    if (f->BytesPerPixel != 4) return false;
    int* shifts[3] = {&out->r_shift, &out->g_shift, &out->b_shift};
    uint32_t masks[3] = {f->Rmask, f->Gmask, f->Bmask};
    for (int c = 0; c < 3; ++c) {
        if (!masks[c]) return false;
        *shifts[c] = __builtin_ctz(masks[c]);
        if (masks[c] >> *shifts[c] != 0xff) return false;
    }
    out->opaque = f->Amask;
    return true;
}

class Window : public Display {
public:
    explicit Window(const Options& options)
        : scale_(options.scale), fullscreen_(options.fullscreen) {}

    ~Window() override {
        rendered_.reset();
        shared_.reset();
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open(std::string* error) {
        SDL_DisplayMode desktop;
        int scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            for (scale = 1; 320 * (scale + 1) <= desktop.w * 9 / 10 && 240 * (scale + 1) <= desktop.h * 9 / 10;)
                ++scale;
        Uint32 flags =
            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_ = SDL_CreateWindow("Korvalin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                                   flags);
        const char* keep = getenv("KORVALIN_ACCELERATED");  // keep it even over GL drawn by the processor
        if (window_) rendered_ = std::make_unique<Rendered>();
        if (window_ && !rendered_->open(window_, false, keep && strcmp(keep, "1") == 0)) {
            // No graphics card: our painter on pixels shared with X, or on the
            // window surface's, or, where those are not 32-bit RGB, SDL's
            // software renderer.
            rendered_.reset();
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            const char* surface_only = getenv("KORVALIN_WINDOW_SURFACE");  // SDL's surface even where X shares memory
            if (!surface_only || strcmp(surface_only, "1") != 0) shared_ = XImageSurface::open(window_);
            SDL_Surface* surface = shared_ ? nullptr : SDL_GetWindowSurface(window_);
            if (shared_ || (surface && layout_of(surface->format, &layout_))) painted_ = true;
            else if (auto r = std::make_unique<Rendered>(); r->open(window_, true, false)) rendered_ = std::move(r);
        }
        if (!painted_ && !rendered_) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        wake_up_ = std::make_unique<WakeUp>(window_);
        if (!wake_up_->usable()) wake_event_ = SDL_RegisterEvents(1);
        return true;
    }

    void show(const Frame& f, const Status& status) override {
        if (f.owner != title_) {
            title_ = f.owner;
            int32_t p = show::program_of_file(title_);
            std::string named = p >= 0 ? show::title(uint32_t(p)) : title_;  // "KORVALIN.005 · wire cube"
            SDL_SetWindowTitle(window_, title_.empty() ? "Korvalin" : ("Korvalin - " + named).c_str());
        }
        keep(f, status);
        if (painted_) return paint();
        rendered_->show(f, scale_, status);
    }

    // Into pixels shared with X, on the scan-out's thread: the X requests
    // go through the shared pixels' own connection, never SDL's. A frame
    // that changed much (a fade, a new picture) is left to the loop, so
    // that the next frame is taken on time however large the window.
    bool shows_posted() const override { return shared_ != nullptr; }
    bool show_posted(const Frame& f, const Status& status) override {
        keep(f, status);
        if (!shared_ || f.owner != title_) return false;  // a title is SDL's, on the loop's thread
        return paint_shared(shared_->width(), shared_->height(), MostPostedPixels);
    }

    bool fullscreen() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN; }
    void set_fullscreen(bool on) override { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

    // The scan-out's bell: on X, an eventfd beside the X socket; else an
    // event of our own, one in the queue at a time, so a slow loop finds
    // one, not a frame's worth each.
    bool wakes() const override { return wake_up_->usable() || wake_event_ != Uint32(-1); }
    void wake() override {
        if (wake_up_->usable()) return wake_up_->ring();
        if (ringing_.exchange(true)) return;
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);
    }
    void await_input(int ms) override {
        if (wake_up_->usable()) wake_up_->sleep(ms);
        else SDL_WaitEventTimeout(nullptr, ms);
    }

    Command pump() override {
        for (SDL_Event e; SDL_PollEvent(&e);) {
            if (e.type == wake_event_) ringing_ = false;
            if (e.type == SDL_QUIT) return Command::quit;
            if (e.type == SDL_KEYDOWN)
                if (Command c = key(e.key); c != Command::none) return c;
            if (e.type == SDL_WINDOWEVENT && have_frame_) {
                if (!painted_) rendered_->present(scale_, status_);
                else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) paint();
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED && shared_)
                    shared_->present({{0, 0, shared_->width(), shared_->height()}});
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window_);
            }
        }
        return Command::none;
    }

private:
    // The command of a key, by its name with the modifiers held ("Alt+Return").
    static Command key(const SDL_KeyboardEvent& e) {
        std::string name = std::string(e.keysym.mod & KMOD_CTRL ? "Ctrl+" : "") +
                           (e.keysym.mod & KMOD_ALT ? "Alt+" : "") + (e.keysym.mod & KMOD_SHIFT ? "Shift+" : "") +
                           SDL_GetKeyName(e.keysym.sym);
        Command c = command_for_key(View::window, name);
        const CommandRow* row = row_of(c);
        return e.repeat && row && !row->repeats ? Command::none : c;
    }

    static constexpr int64_t MostPostedPixels = 65536;  // well under a millisecond's drawing

    void keep(const Frame& f, const Status& status) { last_ = &f, status_ = status, have_frame_ = true; }

    bool paint_shared(int w, int h, int64_t most = INT64_MAX) {
        if (!painter_.paint(*last_, status_, scale_, shared_->layout(), shared_->pixels(), shared_->pitch(), w, h,
                            &drawn_, most))
            return false;
        shared_->present(drawn_);
        return true;
    }

    // Without a graphics card: what changed, drawn into the window's pixels and sent.
    void paint() {
        int w, h;
        SDL_GetWindowSize(window_, &w, &h);
        if (shared_ && !shared_->size(w, h)) shared_.reset();  // none for this size: SDL's surface from now on
        if (shared_) {
            paint_shared(w, h);
            return;
        }
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || !layout_of(s->format, &layout_) || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) return;
        painter_.paint(*last_, status_, scale_, layout_, static_cast<uint32_t*>(s->pixels), s->pitch, s->w, s->h,
                       &drawn_);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (drawn_.empty()) return;
        // Each rectangle is a request the X server takes on its own: those
        // on one band of rows near each other go as one.
        rects_.clear();
        for (const Rect& r : drawn_) {
            SDL_Rect* last = rects_.empty() ? nullptr : &rects_.back();
            if (last && last->y == r.y && last->h == r.h && r.x >= last->x && r.x <= last->x + last->w + 64)
                last->w = std::max(last->w, r.x + r.w - last->x);
            else
                rects_.push_back(sdl_rect(r));
        }
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }

    Scale scale_;
    bool fullscreen_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Rendered> rendered_;     // drawn by a renderer, or
    bool painted_ = false;                   // by our painter,
    std::unique_ptr<XImageSurface> shared_;  // into memory shared with X, else the window surface
    PixelLayout layout_;
    Painter painter_;
    std::vector<Rect> drawn_;
    std::vector<SDL_Rect> rects_;
    const Frame* last_ = nullptr;  // the frame on screen, for drawing again (the loop's, kept until the next show)
    Status status_;
    bool have_frame_ = false;
    std::string title_;
    Uint32 wake_event_ = Uint32(-1);  // our own event type, the bell
    std::atomic<bool> ringing_{false};
    std::unique_ptr<WakeUp> wake_up_;
};

// Starts SDL's video on a display that shows something: the X or Wayland
// display the environment names, unless SDL_VIDEODRIVER chooses. SDL's
// offscreen and dummy drivers show nothing, so they count as no display.
bool init_video(std::string* why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    std::string named = std::string(x && *x ? "DISPLAY=" + quoted(x) : "") +
                        (x && *x && wayland && *wayland ? " or " : "") +
                        (wayland && *wayland ? "WAYLAND_DISPLAY=" + quoted(wayland) : "");
    if (const char* chosen = getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
        named = "SDL_VIDEODRIVER=" + quoted(chosen);
    } else {
        // Only the drivers for the displays named: no Wayland attempt (and
        // its complaints) without one, no fallback to a driver that shows nothing.
        if (named.empty()) {
            *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        std::string drivers = x && *x ? "x11" : "";
        if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = "no display at " + named;
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) {
        *why = "no display (SDL's " + std::string(driver ? driver : "unknown") + " driver shows nothing)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

}  // namespace

bool window_reachable(std::string* why) {
    if (!init_video(why)) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::unique_ptr<Display> open_window(const Options& options, std::string* error) {
    std::string why;
    if (!init_video(&why)) {
        *error = "cannot open a window: " + why;
        return nullptr;
    }
    auto w = std::make_unique<Window>(options);
    if (!w->open(error)) return nullptr;
    return w;
}

}  // namespace monitor
