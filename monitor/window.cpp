// window.cpp: the screen in an SDL2 window.
//
// The pipeline: indices -> our 256-entry ARGB table -> a streaming texture
// of the screen's own size (320x200, or 640x400 for the text screen) ->
// the largest 4:3 rectangle the window holds, each mode 13h pixel 5 wide to
// 6 tall. "sharp" (the default) first blows the screen up with nearest
// neighbour to the next whole multiple of its size in a target texture,
// then takes one linear step down to the rectangle: pixels stay sharp and
// even, only their edges are blended. "integer" shows whole blocks only
// (the rectangle is then only near 4:3); "stretch" is one linear step.
//
// The main loop shows the newest complete frame at every present; with
// vsync each refresh gets one whole frame, and the emulated 70.086 Hz goes
// on by its own clock.
//
// Keys: Alt+Enter or F11 full screen, F12 screenshot.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "options.h"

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

class Window : public Display {
public:
    explicit Window(const Options& options)
        : scale_(options.scale), screenshot_dir_(options.screenshot_dir), fullscreen_(options.fullscreen) {}

    ~Window() override {
        destroy(&graphics_);
        destroy(&text_);
        destroy(&blown_up_);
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
        if (renderer_ && rasterised_in_software()) {
            // OpenGL drawn by the processor costs many times what SDL's own
            // software renderer does, presented straight to the window.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        if (window_ && !renderer_)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        if (renderer_) {
            graphics_ = make_texture(SDL_TEXTUREACCESS_STREAMING, GraphicsWidth, GraphicsHeight);
            text_ = make_texture(SDL_TEXTUREACCESS_STREAMING, TextWidth, TextHeight);
        }
        if (!graphics_.texture || !text_.texture) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        return true;
    }

    void show(const Frame& f, const Status&) override {
        if (f.owner != title_) {
            title_ = f.owner;
            SDL_SetWindowTitle(window_, title_.empty() ? "Korvalin" : ("Korvalin - " + title_).c_str());
        }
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
        last_ = f;
        have_frame_ = true;
        present();
    }

    Command pump() override {
        for (SDL_Event e; SDL_PollEvent(&e);) {
            if (e.type == SDL_QUIT) return Command::quit;
            if (e.type == SDL_KEYDOWN && !e.key.repeat) key(e.key.keysym);
            if (e.type == SDL_WINDOWEVENT && current_) present();
        }
        return Command::none;
    }

private:
    Texture make_texture(int access, int w, int h) {
        Texture t = {SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h), w, h};
        return t;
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

    void key(const SDL_Keysym& k) {
        bool alt_enter = (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT);
        if (alt_enter || k.sym == SDLK_F11) {
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        } else if (k.sym == SDLK_F12 && have_frame_) {
            std::string paths, error;
            if (save_screenshot(last_, screenshot_dir_, &paths, &error))
                fprintf(stderr, "korvalin-pc: saved %s\n", paths.c_str());
            else fprintf(stderr, "korvalin-pc: no screenshot: %s\n", error.c_str());
        }
    }

    void present() {
        int w, h;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        SDL_Rect r = {0, 0, w, w * 3 / 4};  // the largest 4:3 rectangle, centred
        if (r.h > h) r = {0, 0, h * 4 / 3, h};
        const Texture& src = *current_;
        if (scale_ == Scale::integer) {
            // Whole blocks: as tall as fits, and as wide as comes nearest to 4:3.
            int ky = std::max(1, h / src.height);
            int kx = std::max(1, (ky * 5 + 3) / 6);
            if (src.width * kx > w) {
                kx = std::max(1, w / src.width);
                ky = std::min(ky, std::max(1, (kx * 6 + 2) / 5));
            }
            r = {0, 0, src.width * kx, src.height * ky};
        }
        r.x = (w - r.w) / 2;
        r.y = (h - r.h) / 2;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (scale_ == Scale::sharp) {
            // Nearest up to the next whole multiple, then one linear step.
            int kx = (r.w + src.width - 1) / src.width, ky = (r.h + src.height - 1) / src.height;
            if (blown_up_.width != src.width * kx || blown_up_.height != src.height * ky) {
                destroy(&blown_up_);
                blown_up_ = make_texture(SDL_TEXTUREACCESS_TARGET, src.width * kx, src.height * ky);
                SDL_SetTextureScaleMode(blown_up_.texture, SDL_ScaleModeLinear);
            }
            SDL_SetTextureScaleMode(src.texture, SDL_ScaleModeNearest);
            SDL_SetRenderTarget(renderer_, blown_up_.texture);
            SDL_RenderCopy(renderer_, src.texture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, blown_up_.texture, nullptr, &r);
        } else {
            SDL_SetTextureScaleMode(src.texture, scale_ == Scale::stretch ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer_, src.texture, nullptr, &r);
        }
        SDL_RenderPresent(renderer_);
    }

    Scale scale_;
    std::string screenshot_dir_;
    bool fullscreen_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    Texture graphics_, text_, blown_up_;
    const Texture* current_ = nullptr;
    Frame last_;  // the frame on screen, for F12
    bool have_frame_ = false;
    std::string title_;
};

bool init_video() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

bool window_reachable() {
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    if (!init_video()) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::unique_ptr<Display> open_window(const Options& options, std::string* error) {
    if (!init_video()) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    auto w = std::make_unique<Window>(options);
    if (!w->open(error)) return nullptr;
    return w;
}

}  // namespace monitor
