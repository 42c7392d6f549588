// engine.cpp: the sine table and the three-stage rotation.
#include "engine.h"

#include <numbers>

#include "fixed.h"

namespace {

// sin x for 0 <= x <= pi/2 by its Taylor series, accurate to about 1e-16;
// no entry of the table lies within 1e-3 of an integer but the quarter turns.
constexpr double quarter_sine(double x) {
    double term = x, sum = x;
    for (int n = 1; n <= 12; ++n) {
        term *= -x * x / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// 127 * sin(2 pi i / 1024) for i in 0..1023, folded onto the first quarter.
constexpr double scaled_sine(int i) {
    const int quadrant = i / QuarterTurn, step = i % QuarterTurn;
    const int folded = quadrant % 2 == 0 ? step : QuarterTurn - step;
    const double s = 127.0 * quarter_sine(std::numbers::pi * folded / (2 * QuarterTurn));
    return quadrant < 2 ? s : -s;
}

constexpr int8_t floor_to_int8(double v) {
    const int t = int(v);  // toward zero
    return int8_t(double(t) > v ? t - 1 : t);
}

constexpr std::array<int8_t, SineTableSize> build_sine_table() {
    std::array<int8_t, SineTableSize> table{};
    for (int i = 0; i < FullTurn; ++i) table[i] = floor_to_int8(scaled_sine(i));
    // Where the value is a whole number the floor would hang on the last bit
    // of the series: these are set outright, 512 as the show has it.
    table[0] = 0;
    table[QuarterTurn] = 127;
    table[2 * QuarterTurn] = -1;
    table[3 * QuarterTurn] = -127;
    for (int i = FullTurn; i < SineTableSize; ++i) table[i] = table[i - FullTurn];  // entry 1024 = entry 0
    return table;
}

}  // namespace

constinit const std::array<int8_t, SineTableSize> SineTable = build_sine_table();

int8_t sine_at(int16_t a) { return SineTable[a]; }
int8_t cosine_at(int16_t a) { return SineTable[a + QuarterTurn]; }

int16_t scaled_product(int16_t v, int8_t t) {
    const int16_t p = int16_t(low8_signed(v) * t);  // |p| <= 128 * 127
    return int16_t(floor_shift(p, 7));
}

Vertex rotate_point(Vertex v, RotationAngles angles) {
    // About X: y and z turn, x passes on whole.
    int8_t s = sine_at(angles.x), c = cosine_at(angles.x);
    const int16_t y1 = low16_signed(scaled_product(v.y, c) - scaled_product(v.z, s));
    const int16_t z1 = low16_signed(scaled_product(v.y, s) + scaled_product(v.z, c));
    const int16_t x1 = v.x;
    // About Y: x and z turn.
    s = sine_at(angles.y), c = cosine_at(angles.y);
    const int16_t x2 = low16_signed(scaled_product(x1, c) + scaled_product(z1, s));
    const int16_t z2 = low16_signed(scaled_product(z1, c) - scaled_product(x1, s));
    const int16_t y2 = y1;
    // About Z: x and y turn.
    s = sine_at(angles.z), c = cosine_at(angles.z);
    const int16_t x3 = low16_signed(scaled_product(x2, c) - scaled_product(y2, s));
    const int16_t y3 = low16_signed(scaled_product(x2, s) + scaled_product(y2, c));
    return Vertex{x3, y3, z2};
}

void rotate_vertices(const Vertex* model, Vertex* out, std::size_t count, RotationAngles angles) {
    for (std::size_t k = 0; k < count; ++k) out[k] = rotate_point(model[k], angles);
}

void step_equal_angles(RotationAngles& angles, int16_t step) {
    angles.x = low16_signed(angles.x + step);
    angles.y = low16_signed(angles.y + step);
    angles.z = low16_signed(angles.z + step);
    if (angles.y > FullTurn - 1) angles = RotationAngles{1, 1, 1};
}

int16_t project_axis(int16_t centre, int16_t c, int16_t factor, int16_t divisor) {
    return low16_signed(centre + trunc_div(int32_t(c) * factor, divisor));
}
