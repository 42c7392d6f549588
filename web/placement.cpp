// placement.cpp: the page's own small module, placement.wasm: where the
// screen lands on the canvas and the CRT look's pixels, by the native
// window's rules (device/placement.h, device/crt.h), and the scales' names.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "crt.h"
#include "placement.h"

#define KORVALIN_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

// The answer, read by the page from the module's memory: the rectangle, and
// the size of the whole blocks nearest neighbour gives before the linear
// step (the rectangle's own size where there is no step).
struct Answer {
    int32_t x, y, w, h, blocks_w, blocks_h;
} Place;

std::unique_ptr<device::Crt> Look;
std::vector<uint32_t> Source, Drawn;  // the screen and its look, RGBA bytes
int32_t LookWidth = 0, LookHeight = 0;  // the screen's size in Look

}  // namespace

// The scales, by number: their count and each one's name.
KORVALIN_EXPORT("korvalin_scales") int32_t korvalin_scales() { return int32_t(std::size(device::Scales)); }
KORVALIN_EXPORT("korvalin_scale_name") const char* korvalin_scale_name(int32_t scale) {
    return scale < 0 || scale >= korvalin_scales() ? nullptr : device::scale_name(device::Scales[scale]);
}

KORVALIN_EXPORT("korvalin_place")
const Answer* korvalin_place(int32_t scale, int32_t src_w, int32_t src_h, int32_t win_w, int32_t win_h) {
    if (scale < 0 || scale >= korvalin_scales() || src_w <= 0 || src_h <= 0 || win_w < 0 || win_h < 0) return nullptr;
    device::Placement p = device::place(device::Scales[scale], src_w, src_h, win_w, win_h);
    Place = {p.rect.x, p.rect.y, p.rect.w, p.rect.h, src_w * p.kx, src_h * p.ky};
    return &Place;
}

// Where the page puts the screen's RGBA pixels (src_w x src_h) for korvalin_crt.
KORVALIN_EXPORT("korvalin_crt_source") uint32_t* korvalin_crt_source(int32_t src_w, int32_t src_h) {
    if (src_w <= 0 || src_h <= 0 || src_w > 4096 || src_h > 4096) return nullptr;
    Source.resize(size_t(src_w) * size_t(src_h));
    return Source.data();
}

// The CRT look of the screen in a w x h rectangle, RGBA bytes: the whole,
// or (korvalin_crt_area) only the part at x, y of aw x ah, the rest as last drawn.
const uint32_t* crt_part(int32_t src_w, int32_t src_h, int32_t w, int32_t h, device::Rect area) {
    if (size_t(src_w) * size_t(src_h) != Source.size() || src_w <= 0 || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    if (!Look || !Look->sized(src_w, src_h, w, h)) Look = std::make_unique<device::Crt>(src_w, src_h, w, h);
    LookWidth = src_w, LookHeight = src_h;
    Drawn.resize(size_t(w) * size_t(h));
    Look->draw(Source.data(), device::RgbaBytes, device::intersect(area, {0, 0, w, h}), Drawn.data(), w * 4,
               device::RgbaBytes);
    return Drawn.data();
}

KORVALIN_EXPORT("korvalin_crt")
const uint32_t* korvalin_crt(int32_t src_w, int32_t src_h, int32_t w, int32_t h) {
    return crt_part(src_w, src_h, w, h, {0, 0, w, h});
}

KORVALIN_EXPORT("korvalin_crt_area")
const uint32_t* korvalin_crt_area(int32_t src_w, int32_t src_h, int32_t w, int32_t h, int32_t x, int32_t y,
                                  int32_t aw, int32_t ah) {
    return crt_part(src_w, src_h, w, h, {x, y, aw, ah});
}

// The part of the look (its own coordinates, in the answer's x, y, w, h)
// that reads source columns [x0, x1) and rows [y0, y1), for the size last drawn.
KORVALIN_EXPORT("korvalin_crt_reach")
const Answer* korvalin_crt_reach(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!Look || x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || x1 > LookWidth || y1 > LookHeight) return nullptr;
    int32_t lo_x = INT32_MAX, hi_x = 0, lo_y = INT32_MAX, hi_y = 0;
    for (int32_t x = x0; x < x1; ++x)
        if (auto s = Look->columns_reading(x); s.hi > s.lo) lo_x = std::min(lo_x, s.lo), hi_x = std::max(hi_x, s.hi);
    for (int32_t y = y0; y < y1; ++y)
        if (auto s = Look->rows_reading(y); s.hi > s.lo) lo_y = std::min(lo_y, s.lo), hi_y = std::max(hi_y, s.hi);
    Place = hi_x > lo_x && hi_y > lo_y ? Answer{lo_x, lo_y, hi_x - lo_x, hi_y - lo_y, 0, 0} : Answer{};
    return &Place;
}
