// x_image.h: the window's pixels in memory the X server shares, sent
// without a round trip.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "scaling.h"

namespace monitor {

class XImageSurface {
public:
    // For `window` on a local X server with shared memory and 32-bit true
    // colour; null elsewhere (another video driver, a remote display).
    static std::unique_ptr<XImageSurface> open(SDL_Window* window);
    ~XImageSurface();
    XImageSurface(const XImageSurface&) = delete;
    XImageSurface& operator=(const XImageSurface&) = delete;

    // The pixels for a window of w x h, made anew when its size changed;
    // false when none can be had.
    bool size(int w, int h);
    uint32_t* pixels() const;
    int pitch() const;
    int width() const { return w_; }
    int height() const { return h_; }
    const PixelLayout& layout() const { return layout_; }
    // The rectangles to the window; returns at once.
    void present(const std::vector<Rect>& rects);

private:
    XImageSurface() = default;
    void release();
    struct X;
    std::unique_ptr<X> x_;
    int w_ = 0, h_ = 0;
    PixelLayout layout_;
};

}  // namespace monitor
