// glyph_sheet: draws all 256 character shapes of rom_font_8x8 as a 16 x 16
// sheet, so the font can be looked at. Code c sits in column c % 16 and row
// c / 16; grey lines part the cells.
//
//   glyph_sheet OUT.png [SCALE]     SCALE: pixels per font pixel, default 4
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_io.h"
#include "services.h"

namespace {

constexpr int Cell = 9;              // 8 pixels of shape, 1 of grid line
constexpr int Side = 16 * Cell + 1;  // sheet side before scaling
constexpr uint8_t Paper = 0, Ink = 1, Grid = 2;

uint8_t sheet_pixel(const uint8_t* font, int x, int y) {
    if (x % Cell == 0 || y % Cell == 0) return Grid;
    int code = (y / Cell) * 16 + x / Cell;
    int bit = x % Cell - 1, line = y % Cell - 1;
    return (font[8 * code + line] & (0x80 >> bit)) ? Ink : Paper;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: glyph_sheet OUT.png [SCALE]\n");
        return 2;
    }
    int scale = argc == 3 ? std::atoi(argv[2]) : 4;
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "glyph_sheet: SCALE must be 1..16\n");
        return 2;
    }
    const uint8_t* font = rom_font_8x8();
    const int side = Side * scale;
    std::vector<uint8_t> pixels(size_t(side) * side);
    uint8_t palette[256][3] = {};
    for (int k = 0; k < 3; ++k) {
        palette[Ink][k] = 255;
        palette[Grid][k] = 96;
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) pixels[size_t(y) * side + x] = sheet_pixel(font, x / scale, y / scale);
    std::string error;
    if (!monitor::write_indexed_png(argv[1], side, side, pixels.data(), palette, false, &error)) {
        std::fprintf(stderr, "glyph_sheet: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
