// engine.h: the dot lattice shared by both lattice parts.
//
// A 9 x 9 x 9 lattice without its middle layer, 648 single-pixel dots, drawn
// straight onto the mode 13h screen. Each dot's distance from the centre is
// scaled by a factor that falls with depth; a wave table, built once in
// floating point before the mode switch, moves the dots (variant A) or pulses
// the lattice's size (variant B). The frame loop is integer-only.
//
// Both programs link this one engine; each starts it first thing in its
// main sequence with its variant, which picks its table rule and its dot
// positions.
#pragma once

#include <cstdint>

enum class LatticeVariant : uint8_t {
    A,  // fixed scale 4, every dot displaced by sums of wave values
    B,  // centred, scale taken from the wave each frame
};

inline constexpr int16_t WaveTableSize = 2881;  // indices 0..2880

extern LatticeVariant Variant;
extern int8_t WaveTable[WaveTableSize];

// The lattice parameters, set once at start (variant B sets the scale anew
// at the start of every frame). The scale is unsigned on purpose.
extern uint8_t LatticeScale;
extern int16_t DepthBase;
extern int16_t DepthReference;

struct DotPosition {
    int16_t x, y;  // screen coordinates of any value; plot_pixel wraps them
};

// Fills WaveTable by the variant's rule.
void build_wave_table();

// The lattice as both programs start it: the variant, depth base 5 and
// reference 1, scale 4 (variant B sets its own each frame), and the wave
// table built.
void start_lattice(LatticeVariant v);

// Variant A's wave value at index i, -8..1400. Below 0 it is the rule's own
// value: i * sin(i degrees) is even, so entry -i equals entry i.
int8_t wave(int16_t i);

// Variant B's scale of frame t: entry t taken unsigned, -1 acting as 255.
uint8_t pulse_scale(int16_t t);

// Programs all 256 DAC entries: black to red, red to pink, pink to yellow,
// yellow to dark blue.
void load_lattice_palette();

// LatticeScale * c * (DepthBase - z) / (DepthBase - DepthReference),
// truncated toward zero.
int16_t depth_scaled(int16_t c, int16_t z);

// Where lattice point (x, y, z) lands in frame t, by the variant's rule.
DotPosition dot_position(int16_t t, int16_t x, int16_t y, int16_t z);

// One pass over all 648 dots (layer z = 0 skipped), every dot in `colour`.
void draw_lattice(int16_t t, uint8_t colour);

// One frame: the draw pass, 25 ms, and the erase pass over the same pixels.
void play_frame(int16_t t, uint8_t draw_colour, uint8_t erase_colour);
