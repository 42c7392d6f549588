// screenshot.cpp: one frame kept as two PNGs: the raw indexed screen with
// its pixel aspect in a pHYs chunk, and a 1600x1200 copy that every viewer
// shows at 4:3: exact 5x6 blocks in mode 13h; on the 640x400 text screen
// the nearest neighbour, 2.5 by 3, so not in whole blocks.
#include <ctime>
#include <memory>

#include "frontend.h"
#include "png_io.h"

namespace monitor {

bool save_screenshot(const Frame& f, const std::string& dir, std::string* paths, std::string* error) {
    time_t now = time(nullptr);
    tm local;
    std::string stamp = screenshot_stamp(*localtime_r(&now, &local));
    std::string raw = dir + "/" + screenshot_name(f.owner, stamp, f.number, false);
    std::string copy = dir + "/" + screenshot_name(f.owner, stamp, f.number, true);
    uint8_t palette[256][3];
    rgb_palette(f, palette);
    auto big = std::make_unique<uint8_t[]>(ScreenshotWidth * ScreenshotHeight);
    scale_indices(f, ScreenshotWidth, ScreenshotHeight, big.get());
    if (!write_indexed_png(raw, f.width, f.height, f.pixels, palette, true, error) ||
        !write_indexed_png(copy, ScreenshotWidth, ScreenshotHeight, big.get(), palette, false, error))
        return false;
    *paths = raw + " and " + copy;
    return true;
}

}  // namespace monitor
