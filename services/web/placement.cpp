// placement.cpp: the page's own small module, placement.wasm: where the
// screen lands on the canvas, by the native window's rule (placement.h).
#include <cstdint>

#include "placement.h"

namespace {

// The answer, read by the page from the module's memory: the rectangle, and
// the size of the whole blocks nearest neighbour gives before the linear
// step (the rectangle's own size where there is no step).
struct Answer {
    int32_t x, y, w, h, blocks_w, blocks_h;
} Place;

}  // namespace

// scale: 0 sharp, 1 integer, 2 stretch (device::Scale's order).
extern "C" __attribute__((export_name("korvalin_place"))) const Answer*
korvalin_place(int32_t scale, int32_t src_w, int32_t src_h, int32_t win_w, int32_t win_h) {
    if (scale < 0 || scale > 2 || src_w <= 0 || src_h <= 0 || win_w < 0 || win_h < 0) return nullptr;
    device::Placement p = device::place(device::Scale(scale), src_w, src_h, win_w, win_h);
    Place = {p.rect.x, p.rect.y, p.rect.w, p.rect.h, src_w * p.kx, src_h * p.ky};
    return &Place;
}
