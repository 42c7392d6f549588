// terminal_colours.cpp: quantising to the terminal's colours.
#include "terminal_colours.h"

#include <algorithm>

#include "colours.h"
#include "device.h"

namespace monitor {
namespace {

// Turns a 24-bit colour into the number the terminal knows its nearest match by, nearness being
// squared distance in RGB. quantise splits the colour and takes one of three routes: unchanged,
// arithmetic over cube and grey ramp, or a search of a table built once from the default palette.
// raw_black and raw_white answer for their two colours without a search.
int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// ECMA-48's colours 0..15 as the default palette's text colours. ECMA-48
// counts black, red, green, yellow, blue, magenta, cyan, white; the
// palette blue first.
struct TextColours {
    uint8_t rgb[16][3];
    TextColours() {
        uint8_t dac[256][3], palette[256][3];
        device::default_palette(dac);
        device::dac_rgb(dac, palette);
        // Bit 3, the bright half, stays; the string swaps red's bit with blue's, so 1 (red) reads
        // palette entry 4 and 9 reads 12.
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = palette[(i & 8) + "\0\4\2\6\1\5\3\7"[i & 7]][c];
    }
};

int32_t nearest_256(int r, int g, int b) {
    // Cube levels are 0, 95, 135, 175, 215 and 255, so the cuts lie halfway between: 114 gives
    // step 1, 115 gives 2.
    auto step = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    auto level = [](int i) { return i ? 55 + 40 * i : 0; };
    int cube = 16 + 36 * step(r) + 6 * step(g) + step(b);
    // The ramp runs from 8 to 238 in tens. Grey 100 gives 9, level 98, which beats the cube's 95:
    // the result is 241.
    int grey = std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
    int grey_level = 8 + 10 * grey;
    return distance(r, g, b, level(step(r)), level(step(g)), level(step(b))) <=
                   distance(r, g, b, grey_level, grey_level, grey_level)
               ? cube
               : 232 + grey;
}

}  // namespace

int32_t quantise(uint32_t rgb, TerminalColors colors) {
    int r = int(rgb >> 16), g = int(rgb >> 8 & 255), b = int(rgb & 255);
    if (colors == TerminalColors::truecolor) return int32_t(rgb);
    if (colors == TerminalColors::indexed256) return nearest_256(r, g, b);
    static const TextColours text;
    int n = colors == TerminalColors::indexed16 ? 16 : 8, best = 0;
    // Strictly nearer wins, so of equal colours the lowest number stays.
    for (int i = 1; i < n; ++i) {
        const uint8_t* c = text.rgb[i];
        const uint8_t* d = text.rgb[best];
        if (distance(r, g, b, c[0], c[1], c[2]) < distance(r, g, b, d[0], d[1], d[2])) best = i;
    }
    return best;
}

int32_t raw_black(TerminalColors colors) {
    return colors == TerminalColors::truecolor ? 0x000000 : colors == TerminalColors::indexed256 ? 16 : 0;
}

int32_t raw_white(TerminalColors colors) {
    return colors == TerminalColors::truecolor ? 0xffffff : colors == TerminalColors::indexed256 ? 231 : 7;
}

}  // namespace monitor
