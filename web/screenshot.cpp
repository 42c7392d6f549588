// screenshot.cpp: F12 on the page, in host.wasm: the frame on the canvas
// made into the two files native F12 saves (monitor/screenshot.h), by the
// native host's palette and block scaling (monitor/frame.h), for the page
// to hand out as downloads.
#include <ctime>
#include <string>
#include <vector>

#include "frame.h"
#include "png_write.h"
#include "screenshot.h"

#define KORVALIN_SHOT_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

monitor::Frame Shot;       // the frame the page wrote
std::vector<uint8_t> File;  // the last file made
char Name[128];

}  // namespace

// Where the page writes the frame: its indices, width x height of a
// screen's size (null for any other), its 6-bit DAC and its owner's name.
KORVALIN_SHOT_EXPORT("korvalin_shot_pixels") uint8_t* korvalin_shot_pixels(int32_t width, int32_t height) {
    bool graphics = width == monitor::GraphicsWidth && height == monitor::GraphicsHeight;
    if (!graphics && (width != monitor::TextWidth || height != monitor::TextHeight)) return nullptr;
    Shot.mode = graphics ? ModeGraphics : ModeText;
    Shot.width = width, Shot.height = height;
    return Shot.pixels;
}
KORVALIN_SHOT_EXPORT("korvalin_shot_dac") uint8_t* korvalin_shot_dac() { return &Shot.dac[0][0]; }
KORVALIN_SHOT_EXPORT("korvalin_shot_owner") char* korvalin_shot_owner() { return Shot.owner; }

// One file of frame `number` saved at `local_seconds` (the local time, in
// seconds since 1970): the screen itself (big 0) or the 1600x1200 copy.
// Its bytes, korvalin_shot_size() of them, named korvalin_shot_name().
KORVALIN_SHOT_EXPORT("korvalin_shot") const uint8_t* korvalin_shot(uint32_t number, double local_seconds, int32_t big) {
    using monitor::ScreenshotHeight, monitor::ScreenshotWidth;
    Shot.owner[sizeof Shot.owner - 1] = 0;
    for (auto& entry : Shot.dac)
        for (uint8_t& c : entry) c &= 63;
    uint8_t palette[256][3];
    monitor::rgb_palette(Shot, palette);
    if (big) {
        std::vector<uint8_t> blocks(size_t(ScreenshotWidth) * ScreenshotHeight);
        monitor::scale_indices(Shot, ScreenshotWidth, ScreenshotHeight, blocks.data());
        File = web::indexed_png(ScreenshotWidth, ScreenshotHeight, blocks.data(), palette, {});
    } else {
        File = web::indexed_png(Shot.width, Shot.height, Shot.pixels, palette,
                                {monitor::PhysAcross, monitor::PhysDown});
    }
    time_t at = time_t(local_seconds);
    tm local;
    std::string name = monitor::screenshot_name(Shot.owner, monitor::screenshot_stamp(*gmtime_r(&at, &local)), number, big);
    Name[name.copy(Name, sizeof Name - 1)] = 0;
    return File.data();
}
KORVALIN_SHOT_EXPORT("korvalin_shot_size") uint32_t korvalin_shot_size() { return uint32_t(File.size()); }
KORVALIN_SHOT_EXPORT("korvalin_shot_name") const char* korvalin_shot_name() { return Name; }
