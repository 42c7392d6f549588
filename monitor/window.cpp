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
// same picture is drawn by our Painter straight from the indices into the
// window surface's own pixels, only where source pixels changed, and only
// those rectangles go to the display: a few hundred pixels a frame for most
// of the show, nothing while it holds still.
//
// The main loop shows the newest complete frame; the emulated 70.086 Hz
// goes on by its own clock. While paused, a small line says so and gives
// the frame number; it is drawn over the window only, never saved.
//
// Keys: each names its command in the command table (commands.cpp), by
// SDL's name for it; the host carries the commands out.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend.h"
#include "options.h"
#include "scaling.h"

namespace monitor {
namespace {

struct Texture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
};

void destroy(Texture* t) {
    if (t->texture) SDL_DestroyTexture(t->texture);
    *t = {};
}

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
        destroy(&graphics_);
        destroy(&text_);
        destroy(&blown_up_);
        destroy(&overlay_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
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
        if (window_)
            renderer_ = SDL_CreateRenderer(
                window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        const char* keep = getenv("KORVALIN_ACCELERATED");  // keep it even over GL drawn by the processor
        bool keep_accelerated = keep && strcmp(keep, "1") == 0;
        if (keep_accelerated && !renderer_)
            fprintf(stderr, "korvalin-pc: no accelerated renderer (%s); drawing in software\n", SDL_GetError());
        if (renderer_ && !keep_accelerated && rasterised_in_software()) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
        if (window_ && !renderer_) {
            // No graphics card: our painter on the window's own pixels, or,
            // where those are not 32-bit RGB, SDL's software renderer.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_Surface* surface = SDL_GetWindowSurface(window_);
            if (surface && layout_of(surface->format, &layout_)) painted_ = true;
            else renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        }
        if (renderer_) {
            graphics_ = make_texture(SDL_TEXTUREACCESS_STREAMING, GraphicsWidth, GraphicsHeight);
            text_ = make_texture(SDL_TEXTUREACCESS_STREAMING, TextWidth, TextHeight);
        }
        if (!painted_ && (!graphics_.texture || !text_.texture)) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        return true;
    }

    void show(const Frame& f, const Status& status) override {
        if (f.owner != title_) {
            title_ = f.owner;
            SDL_SetWindowTitle(window_, title_.empty() ? "Korvalin" : ("Korvalin - " + title_).c_str());
        }
        last_ = f;
        status_ = status;
        have_frame_ = true;
        if (painted_) return paint();
        uint32_t argb[256];
        argb_table(f, argb);
        Texture* t = f.mode == 0x13 ? &graphics_ : &text_;
        void* dst;
        int pitch;
        if (SDL_LockTexture(t->texture, nullptr, &dst, &pitch) == 0) {
            for (int y = 0; y < f.height; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
                const uint8_t* src = f.pixels + y * f.width;
                for (int x = 0; x < f.width; ++x) row[x] = argb[src[x]];
            }
            SDL_UnlockTexture(t->texture);
        }
        current_ = t;
        present();
    }

    bool fullscreen() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN; }
    void set_fullscreen(bool on) override { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

    Command pump() override {
        for (SDL_Event e; SDL_PollEvent(&e);) {
            if (e.type == SDL_QUIT) return Command::quit;
            if (e.type == SDL_KEYDOWN)
                if (Command c = key(e.key); c != Command::none) return c;
            if (e.type == SDL_WINDOWEVENT && have_frame_) {
                if (!painted_) present();
                else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) paint();
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window_);
            }
        }
        return Command::none;
    }

private:
    Texture make_texture(int access, int w, int h) {
        Texture t = {SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h), w, h};
        return t;
    }

    // crt: the look of a flat grey at this size over the grey itself, to be
    // blended over the picture as 2 x picture x overlay. The grey is that
    // of a bright mid-tone, whose beams are about as wide as the show's
    // colours' on average. False where it cannot be made.
    bool crt_overlay(const Texture& src, const Rect& r) {
        if (r.empty()) return false;
        if (overlay_.texture && overlay_.width == r.w && overlay_.height == r.h && overlay_for_ == src.width) return true;
        destroy(&overlay_);
        overlay_ = make_texture(SDL_TEXTUREACCESS_STATIC, r.w, r.h);
        overlay_for_ = src.width;
        if (!overlay_.texture) return false;
        constexpr uint32_t Grey = 160;
        std::vector<uint32_t> grey(size_t(src.width) * src.height, Grey * 0x010101), look(size_t(r.w) * r.h);
        device::Crt(src.width, src.height, r.w, r.h).draw(grey.data(), {}, {0, 0, r.w, r.h}, look.data(), r.w * 4,
                                                         {16, 8, 0, 0});
        for (uint32_t& v : look)  // over twice the grey, in 255ths
            v = 0xff000000u | (v >> 16 & 0xff) * 128 / Grey << 16 | (v >> 8 & 0xff) * 128 / Grey << 8 |
                (v & 0xff) * 128 / Grey;
        SDL_UpdateTexture(overlay_.texture, nullptr, look.data(), r.w * 4);
        SDL_BlendMode twice_product =
            SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR, SDL_BLENDOPERATION_ADD,
                                       SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        if (SDL_SetTextureBlendMode(overlay_.texture, twice_product) != 0)
            SDL_SetTextureBlendMode(overlay_.texture, SDL_BLENDMODE_MOD);  // darker, where custom blending is missing
        return true;
    }

    // An OpenGL renderer whose GL is a software rasteriser (no graphics card, or Xvfb).
    bool rasterised_in_software() {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer_, &info) != 0 || strncmp(info.name, "opengl", 6) != 0) return false;
        using GetString = const unsigned char* (*)(unsigned);
        auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const char* name = get_string ? reinterpret_cast<const char*>(get_string(0x1F01)) : nullptr;  // GL_RENDERER
        return name && (strstr(name, "llvmpipe") || strstr(name, "softpipe") || strstr(name, "Software Rasterizer"));
    }

    // The command of a key, by its name with the modifiers held ("Alt+Return").
    static Command key(const SDL_KeyboardEvent& e) {
        std::string name = std::string(e.keysym.mod & KMOD_CTRL ? "Ctrl+" : "") +
                           (e.keysym.mod & KMOD_ALT ? "Alt+" : "") + (e.keysym.mod & KMOD_SHIFT ? "Shift+" : "") +
                           SDL_GetKeyName(e.keysym.sym);
        Command c = command_for_key(View::window, name);
        const CommandRow* row = row_of(c);
        return e.repeat && row && !row->repeats ? Command::none : c;
    }

    // Without a graphics card: what changed, drawn into the window's pixels and sent.
    void paint() {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || !layout_of(s->format, &layout_) || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) return;
        painter_.paint(last_, status_, scale_, layout_, static_cast<uint32_t*>(s->pixels), s->pitch, s->w, s->h,
                       &drawn_);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (drawn_.empty()) return;
        rects_.clear();
        for (const Rect& r : drawn_) rects_.push_back(sdl_rect(r));
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }

    void present() {
        int w, h;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const Texture& src = *current_;
        Placement p = place(scale_, src.width, src.height, w, h);
        SDL_Rect r = sdl_rect(p.rect);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (scale_ == Scale::sharp) {
            // Nearest up to the next whole multiple, then one linear step.
            if (blown_up_.width != src.width * p.kx || blown_up_.height != src.height * p.ky) {
                destroy(&blown_up_);
                blown_up_ = make_texture(SDL_TEXTUREACCESS_TARGET, src.width * p.kx, src.height * p.ky);
                SDL_SetTextureScaleMode(blown_up_.texture, SDL_ScaleModeLinear);
            }
            SDL_SetTextureScaleMode(src.texture, SDL_ScaleModeNearest);
            SDL_SetRenderTarget(renderer_, blown_up_.texture);
            SDL_RenderCopy(renderer_, src.texture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, blown_up_.texture, nullptr, &r);
        } else {
            bool linear = scale_ == Scale::stretch || scale_ == Scale::crt;
            SDL_SetTextureScaleMode(src.texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer_, src.texture, nullptr, &r);
            if (scale_ == Scale::crt && crt_overlay(src, p.rect)) SDL_RenderCopy(renderer_, overlay_.texture, nullptr, &r);
        }
        if (status_.paused) {
            StatusLine line = status_line(status_, w, h);
            SDL_Rect box = sdl_rect(line.box);
            SDL_RenderFillRect(renderer_, &box);
            rects_.clear();
            for (const Rect& c : line.cells) rects_.push_back(sdl_rect(c));
            SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
            SDL_RenderFillRects(renderer_, rects_.data(), int(rects_.size()));
        }
        SDL_RenderPresent(renderer_);
    }

    Scale scale_;
    bool fullscreen_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    Texture graphics_, text_, blown_up_, overlay_;
    int overlay_for_ = 0;  // the source width the overlay was made for
    const Texture* current_ = nullptr;
    bool painted_ = false;  // drawn by our painter rather than a renderer
    PixelLayout layout_;
    Painter painter_;
    std::vector<Rect> drawn_;
    std::vector<SDL_Rect> rects_;
    Frame last_;  // the frame on screen, for drawing again
    Status status_;
    bool have_frame_ = false;
    std::string title_;
};

// Starts SDL's video on a display that shows something: the X or Wayland
// display the environment names, unless SDL_VIDEODRIVER chooses. SDL's
// offscreen and dummy drivers show nothing, so they count as no display.
bool init_video(std::string* why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    std::string named = std::string(x && *x ? "DISPLAY=" + std::string(x) : "") +
                        (x && *x && wayland && *wayland ? " or " : "") +
                        (wayland && *wayland ? "WAYLAND_DISPLAY=" + std::string(wayland) : "");
    if (const char* chosen = getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
        named = "SDL_VIDEODRIVER=" + std::string(chosen);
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
