// window.cpp: the screen in an SDL2 window.
//
// Indices go through our own 256-entry ARGB table into a streaming texture,
// which is drawn with nearest-neighbour sampling into the largest 4:3
// rectangle the window holds: each mode 13h pixel 5 wide to 6 tall.
#include <SDL.h>
#include <cstdlib>

#include "frontend.h"
#include "options.h"

namespace monitor {
namespace {

class Window : public Display {
public:
    ~Window() override {
        if (graphics_) SDL_DestroyTexture(graphics_);
        if (text_) SDL_DestroyTexture(text_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open(std::string* error) {
        SDL_DisplayMode desktop;
        int scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            for (scale = 1; 320 * (scale + 1) <= desktop.w * 9 / 10 && 240 * (scale + 1) <= desktop.h * 9 / 10;) ++scale;
        window_ = SDL_CreateWindow("Korvalin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                   240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_) {
            graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          GraphicsWidth, GraphicsHeight);
            text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, TextWidth,
                                      TextHeight);
        }
        if (!graphics_ || !text_) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetTextureScaleMode(graphics_, SDL_ScaleModeNearest);
        SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
        return true;
    }

    void show(const Frame& f) override {
        if (std::string(f.owner) != title_) {
            title_ = f.owner;
            SDL_SetWindowTitle(window_, ("Korvalin - " + title_).c_str());
        }
        uint32_t argb[256];
        argb_table(f, argb);
        SDL_Texture* t = f.mode == 0x13 ? graphics_ : text_;
        void* dst;
        int pitch;
        if (SDL_LockTexture(t, nullptr, &dst, &pitch) == 0) {
            for (int y = 0; y < f.height; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
                const uint8_t* src = f.pixels + y * f.width;
                for (int x = 0; x < f.width; ++x) row[x] = argb[src[x]];
            }
            SDL_UnlockTexture(t);
        }
        current_ = t;
        present();
    }

    bool pump() override {
        for (SDL_Event e; SDL_PollEvent(&e);) {
            if (e.type == SDL_QUIT) return false;
            if (e.type == SDL_WINDOWEVENT && current_) present();
        }
        return true;
    }

private:
    void present() {
        int w, h;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        SDL_Rect r = {0, 0, w, w * 3 / 4};
        if (r.h > h) r = {0, 0, h * 4 / 3, h};
        r.x = (w - r.w) / 2;
        r.y = (h - r.h) / 2;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, current_, nullptr, &r);
        SDL_RenderPresent(renderer_);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* graphics_ = nullptr;
    SDL_Texture* text_ = nullptr;
    SDL_Texture* current_ = nullptr;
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

std::unique_ptr<Display> open_window(const Options&, std::string* error) {
    if (!init_video()) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    if (!w->open(error)) return nullptr;
    return w;
}

}  // namespace monitor
