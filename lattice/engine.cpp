// engine.cpp: the dot lattice's tables, palette and passes.
#include "engine.h"

#include <cmath>
#include <numbers>

#include "fixed.h"
#include "services.h"

LatticeVariant Variant = LatticeVariant::A;
int8_t WaveTable[WaveTableSize];

uint8_t LatticeScale;
int16_t DepthBase;
int16_t DepthReference;

// A: i * sin(i deg), rounded, wrapped to 8 bits (2469 entries wrap).
// B: 20 * sin(i deg), rounded, -20..20; entry 0 is never read.
void build_wave_table() {
    for (int16_t i = 0; i < WaveTableSize; ++i) {
        double sine = std::sin(double(i) * std::numbers::pi / 180.0);
        if (Variant == LatticeVariant::A) WaveTable[i] = low8_signed(round_half_away(i * sine));
        else if (i >= 1) WaveTable[i] = int8_t(round_half_away(20.0 * sine));
    }
}

void start_lattice(LatticeVariant v) {
    Variant = v;
    DepthBase = 5;
    DepthReference = 1;
    LatticeScale = 4;
    build_wave_table();
}

int8_t wave(int16_t i) { return WaveTable[i < 0 ? -i : i]; }

uint8_t pulse_scale(int16_t t) { return low8_unsigned(WaveTable[t]); }

// Four bands of 64, written entry i, 64 + i, 128 + i, 192 + i for each i.
// The divisions are i / 2, i / 4 and i / 5 rounded with halves up.
void load_lattice_palette() {
    for (int16_t i = 0; i < 64; ++i) {
        set_dac_color(i, i, 0, 0);
        set_dac_color(64 + i, 63, trunc_div(i + 1, 2), trunc_div(i + 1, 2));
        set_dac_color(128 + i, 63, trunc_div(i + 1, 2) + 31, 32 - trunc_div(i + 2, 4));
        set_dac_color(192 + i, 63 - i, 63 - i, 16 - trunc_div(i + 2, 5));
    }
}

int16_t depth_scaled(int16_t c, int16_t z) {
    int16_t p = low16_signed(int32_t(LatticeScale) * c * (DepthBase - z));  // |p| <= 9180
    return low16_signed(trunc_div(p, DepthBase - DepthReference));          // -9 / 4 is -2
}

DotPosition dot_position(int16_t t, int16_t x, int16_t y, int16_t z) {
    if (Variant == LatticeVariant::B)  // centred; the frame acts only through the scale
        return {low16_signed(160 + depth_scaled(x, z)), low16_signed(100 + depth_scaled(y, z))};
    // A: W[2t] moves the whole lattice, W[t + z] each layer, the rest single dots.
    int32_t dx = wave(t + z + y) + wave(t + x + z) - wave(z + x);
    int32_t dy = wave(2 * t) + wave(t + z) - wave(t + x + y);
    return {low16_signed(100 + depth_scaled(x, z) + dx), low16_signed(100 + depth_scaled(y, z) + dy)};
}

void draw_lattice(int16_t t, uint8_t colour) {
    for (int16_t x = -4; x <= 4; ++x)
        for (int16_t y = -4; y <= 4; ++y)
            for (int16_t z = -4; z <= 4; ++z) {
                if (z == 0) continue;  // the middle layer is never drawn
                DotPosition dot = dot_position(t, x, y, z);
                plot_pixel(dot.x, dot.y, colour);
            }
}

void play_frame(int16_t t, uint8_t draw_colour, uint8_t erase_colour) {
    draw_lattice(t, draw_colour);
    delay_ms(25);
    draw_lattice(t, erase_colour);
}
