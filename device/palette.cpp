// palette.cpp: the default 256-colour palette, computed from its structure.
//
// 16 colours of the 16-colour adapter, 16 greys, nine blocks of 24 hues
// (three intensities by three saturations), 8 black. Components are 6-bit.
// The greys are the VGA BIOS's as measured (tests/dos/bios_palette.sh): a
// ramp that is not straight, so it is a table.
#include "device.h"

namespace device {
namespace {

// Round to nearest, halves down: the palette's ramps round 31.5 to 31.
constexpr uint8_t round_half_down(int num, int den) { return uint8_t((2 * num + den - 1) / (2 * den)); }

// 24 hues around the colour cube: blue, magenta, red, yellow, green, cyan,
// back to blue, four steps an edge. Each component is 0 (low) to 4 (high).
void hue_steps(int hue, int out[3]) {
    int edge = hue / 4, step = hue % 4;
    // (red, green, blue) at the six corners the wheel passes through.
    static const int Corner[7][3] = {{0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 4, 4}, {0, 0, 4}};
    for (int c = 0; c < 3; ++c) out[c] = Corner[edge][c] + (Corner[edge + 1][c] - Corner[edge][c]) / 4 * step;
}

}  // namespace

void default_palette(uint8_t out[256][3]) {
    for (int i = 0; i < 16; ++i) {  // two bits of strength per gun, plus intensity
        int bright = (i & 8) ? 21 : 0;
        out[i][0] = uint8_t(((i & 4) ? 42 : 0) + bright);
        out[i][1] = uint8_t(((i & 2) ? 42 : 0) + bright);
        out[i][2] = uint8_t(((i & 1) ? 42 : 0) + bright);
    }
    out[6][1] = 21;               // dark yellow is brown
    static const uint8_t Grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) out[16 + i][0] = out[16 + i][1] = out[16 + i][2] = Grey[i];
    static const int High[3] = {63, 28, 16};  // intensities
    for (int b = 0; b < 9; ++b) {
        int hi = High[b / 3];
        // saturations: the low end of each ramp rises toward the high end
        int lo = (b % 3 == 0) ? 0 : (b % 3 == 1) ? round_half_down(hi, 2) : round_half_down(hi * 5, 7);
        for (int h = 0; h < 24; ++h) {
            int s[3];
            hue_steps(h, s);
            for (int c = 0; c < 3; ++c) out[32 + 24 * b + h][c] = uint8_t(lo + round_half_down((hi - lo) * s[c], 4));
        }
    }
    for (int i = 248; i < 256; ++i) out[i][0] = out[i][1] = out[i][2] = 0;
}

}  // namespace device
