// page.cpp: what the page asks of a module: its start, its block, a place to
// suspend, and its screen as RGBA pixels, as indices and DAC, or as a hash.
#include <cstdlib>

#include "colours.h"
#include "frame_hash.h"
#include "page.h"
#include "snapshot.h"

namespace {

// Where asyncify keeps the stack of a suspended call: the free space's start
// and end, then the space.
struct SuspendArea {
    uint8_t* at;
    uint8_t* end;
    uint8_t data[16384];
} Suspend = {Suspend.data, Suspend.data + sizeof Suspend.data, {}};

device::Screen Screen;
uint32_t Rgba[device::TextWidth * device::TextHeight];
uint8_t Palette[256][3];
int Width, Height;

// The screen at the last retrace, as the native host takes it, with the
// DAC as 8-bit RGB.
const uint8_t* screen() {
    device::snapshot(web::block(), web::last_retrace(), &Screen);
    device::dac_rgb(Screen.dac, Palette);
    Width = Screen.width, Height = Screen.height;
    return Screen.pixels;
}

}  // namespace

// The program's run: main, then exit with its status.
extern "C" int __main_void();
KORVALIN_PAGE_EXPORT("korvalin_start") void korvalin_start() { exit(__main_void()); }

// The block, which the page copies from caller to callee and back.
KORVALIN_PAGE_EXPORT("korvalin_block") void* korvalin_block() { return web::block(); }
KORVALIN_PAGE_EXPORT("korvalin_block_size") uint32_t korvalin_block_size() { return sizeof(device::Block); }
KORVALIN_PAGE_EXPORT("korvalin_owner") const char* korvalin_owner() { return web::block()->owner; }
// What the guests told the device of the program on screen, for n: bit 0
// mode 13h, bit 1 a program has been started.
KORVALIN_PAGE_EXPORT("korvalin_on_screen") uint32_t korvalin_on_screen() {
    const device::Block* b = web::block();
    return (b->mode == ModeGraphics ? 1u : 0u) | (b->programs_started.load() > 0 ? 2u : 0u);
}
KORVALIN_PAGE_EXPORT("korvalin_suspend_area") void* korvalin_suspend_area() { return &Suspend; }

// The screen as RGBA bytes, korvalin_width() x korvalin_height().
KORVALIN_PAGE_EXPORT("korvalin_render") const uint32_t* korvalin_render() {
    const uint8_t* p = screen();
    uint32_t colour[256];
    device::dac_pixels(Screen.dac, device::RgbaBytes, colour);
    for (int i = 0; i < Width * Height; ++i) Rgba[i] = colour[p[i]];
    return Rgba;
}
// The same screen as the host's screenshot takes it: its indices, its
// 6-bit DAC and its owner made plain.
KORVALIN_PAGE_EXPORT("korvalin_indices") const uint8_t* korvalin_indices() { return Screen.pixels; }
KORVALIN_PAGE_EXPORT("korvalin_dac") const uint8_t* korvalin_dac() { return &Screen.dac[0][0]; }
KORVALIN_PAGE_EXPORT("korvalin_screen_owner") const char* korvalin_screen_owner() { return Screen.owner; }
KORVALIN_PAGE_EXPORT("korvalin_width") int korvalin_width() { return Width; }
KORVALIN_PAGE_EXPORT("korvalin_height") int korvalin_height() { return Height; }

// The screen's hash, as frame_hashes gives it for a --frames PNG.
KORVALIN_PAGE_EXPORT("korvalin_frame_hash") uint64_t korvalin_frame_hash() {
    const uint8_t* p = screen();
    return web::frame_hash(Width, Height, p, Palette);
}
