// placement.cpp: the page's own small module, placement.wasm: where the
// screen lands on the canvas and the CRT look's pixels, by the native
// window's rules (device/placement.h, device/crt.h), and the scales' names.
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

// The CRT look of the screen in a w x h rectangle, RGBA bytes.
KORVALIN_EXPORT("korvalin_crt")
const uint32_t* korvalin_crt(int32_t src_w, int32_t src_h, int32_t w, int32_t h) {
    if (size_t(src_w) * size_t(src_h) != Source.size() || src_w <= 0 || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    if (!Look || !Look->sized(src_w, src_h, w, h)) Look = std::make_unique<device::Crt>(src_w, src_h, w, h);
    Drawn.resize(size_t(w) * size_t(h));
    Look->draw(Source.data(), device::RgbaBytes, {0, 0, w, h}, Drawn.data(), w * 4, device::RgbaBytes);
    return Drawn.data();
}
