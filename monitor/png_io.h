// png_io.h: indexed PNG files, as the host writes frames and the tests read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

// Writes an 8-bit indexed PNG with a 256-entry palette (8-bit RGB) and,
// when `aspect` is set, a pHYs chunk giving pixels 5 wide to 6 tall. Writes
// to a temporary name and renames, so a file is either whole or absent.
// Returns false with errno-style text in *error.
bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t palette[256][3], bool aspect, std::string* error);

struct PngImage {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;   // indices when indexed, else RGB triples
    std::vector<uint8_t> palette;  // 256 * 3 when indexed
    uint32_t phys_x = 0, phys_y = 0;
};
bool read_png(const std::string& path, PngImage* out, std::string* error);

}  // namespace monitor
