// placement.cpp: the screen's rectangle in a window and its whole blocks.
#include "placement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace device {

const char* scale_name(Scale scale) {
    switch (scale) {
    case Scale::sharp: return "sharp";
    case Scale::integer: return "integer";
    case Scale::stretch: return "stretch";
    case Scale::crt: return "crt";
    }
    return "";
}

// Matches by exact, case-sensitive spelling; on a miss *out keeps its old value.
bool scale_named(const char* name, Scale* out) {
    for (Scale s : Scales)
        if (strcmp(name, scale_name(s)) == 0) {
            *out = s;
            return true;
        }
    return false;
}

Rect intersect(const Rect& a, const Rect& b) {
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that only touch share no pixel, and all such cases give the same all-zero Rect.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Tries every pair that fits, so src_w and src_h must be above zero. For 320x200 in 1280x1000, 4 x
// 5 wins: wide 3840 against tall 4000 is about 1.04, while 4 x 4 gives 1.2.
Factors integer_factors(int src_w, int src_h, int win_w, int win_h) {
    Factors best;
    int64_t best_far = 0, best_near = 0;  // best's distance from 4:3 as the ratio best_far / best_near >= 1
    for (int ky = 1; ky <= std::max(1, win_h / src_h); ++ky)
        for (int kx = 1; kx <= std::max(1, win_w / src_w); ++kx) {
            // The picture's aspect over 4:3 is wide / tall.
            int64_t wide = 3LL * src_w * kx, tall = 4LL * src_h * ky;
            int64_t far = std::max(wide, tall), near = std::min(wide, tall);
            // Cross-multiplied, the ratios compare exactly in integers; best_near is 0 only before
            // the first pair.
            bool nearer = best_near == 0 || far * best_near < best_far * near;
            // Equal multiples such as 1 x 1 and 2 x 2 tie on aspect, so the area decides.
            bool as_near_and_larger = far * best_near == best_far * near && kx * ky > best.kx * best.ky;
            if (nearer || as_near_and_larger) {
                best = {kx, ky};
                best_far = far;
                best_near = near;
            }
        }
    return best;
}

Placement place(Scale scale, int src_w, int src_h, int win_w, int win_h) {
    Placement p;
    p.rect = {0, 0, win_w, win_w * 3 / 4};  // the largest 4:3 rectangle
    // Too tall at full width, so the height sets the size: a 1000x600 window gives 800x600, not
    // 1000x750.
    if (p.rect.h > win_h) p.rect = {0, 0, win_h * 4 / 3, win_h};
    if (scale == Scale::integer) {
        Factors f = integer_factors(src_w, src_h, win_w, win_h);
        p.kx = f.kx;
        p.ky = f.ky;
        p.rect = {0, 0, src_w * f.kx, src_h * f.ky};
    } else if (scale == Scale::sharp) {
        // Rounded up, so the blocks cover the rectangle and the linear step never enlarges: 320
        // into 800 gives 3, and 960 shrinks to 800.
        p.kx = std::max(1, (p.rect.w + src_w - 1) / src_w);
        p.ky = std::max(1, (p.rect.h + src_h - 1) / src_h);
    }
    // Negative when a 1 x 1 picture exceeds the window, which then crops both sides about equally.
    p.rect.x = (win_w - p.rect.w) / 2;
    p.rect.y = (win_h - p.rect.h) / 2;
    return p;
}

}  // namespace device
