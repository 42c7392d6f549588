// rendered.h: the window's picture drawn by an SDL renderer, with a
// graphics card (or SDL's software renderer where the window's own pixels
// are not 32-bit RGB), as window.cpp describes.
#pragma once

#include <SDL.h>
#include <vector>

#include "frame.h"
#include "frontend.h"
#include "scaling.h"

namespace monitor {

class Rendered {
public:
    Rendered() = default;
    Rendered(const Rendered&) = delete;
    Rendered& operator=(const Rendered&) = delete;
    ~Rendered();

    // An accelerated renderer for `window`, none where its OpenGL is drawn
    // by the processor unless `keep_software_gl`; with `software`, SDL's
    // software renderer. False where none can be had.
    bool open(SDL_Window* window, bool software, bool keep_software_gl);
    // `f` in the window, scaled, and the status line while paused.
    void show(const Frame& f, Scale scale, const Status& status);
    // The frame last shown, drawn again (the window changed).
    void present(Scale scale, const Status& status);

private:
    struct Texture {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
    };
    Texture make_texture(int access, int w, int h);
    static void destroy(Texture* t);
    bool rasterised_in_software();
    bool crt_overlay(const Texture& src, const Rect& r);

    SDL_Renderer* renderer_ = nullptr;
    Texture graphics_, text_, blown_up_, overlay_;
    int overlay_for_ = 0;  // the source width the overlay was made for
    const Texture* current_ = nullptr;
    std::vector<SDL_Rect> rects_;
};

}  // namespace monitor
