// engine.h: the rotation engine shared by the quad, cloud and cube parts.
//
// A signed 8-bit sine table over a turn of 1024 steps and a rotation about
// the X, then Y, then Z axis built from 8-bit by 8-bit products. The products
// read only the low 8 bits of a coordinate: values past -128..127 wrap, and
// the parts rely on that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct Vertex {
    int16_t x, y, z;
    friend constexpr bool operator==(const Vertex&, const Vertex&) = default;
};

// Angle indices 0..1023, 1024 to the turn; the callers keep them in range.
struct RotationAngles {
    int16_t x, y, z;
};

template <std::size_t N>
using VertexList = std::array<Vertex, N>;

inline constexpr int QuarterTurn = 256;
inline constexpr int FullTurn = 1024;
inline constexpr int SineTableSize = FullTurn + QuarterTurn;  // a cosine read never wraps

// Entry i is floor(127 * sin(2 * pi * i / 1024)); entry 512 holds -1.
extern const std::array<int8_t, SineTableSize> SineTable;

int8_t sine_at(int16_t a);
int8_t cosine_at(int16_t a);

// floor(low8_signed(v) * t / 128), by an arithmetic shift.
int16_t scaled_product(int16_t v, int8_t t);

Vertex rotate_point(Vertex v, RotationAngles angles);

// out[k] = rotate_point(model[k], angles) for every k, in order.
void rotate_vertices(const Vertex* model, Vertex* out, std::size_t count, RotationAngles angles);

template <std::size_t N>
void rotate_vertices(const VertexList<N>& model, RotationAngles angles, VertexList<N>& out) {
    rotate_vertices(model.data(), out.data(), N, angles);
}

// One frame's turn in every vector part: the current list becomes the
// previous one (the figure to erase), then the model is turned afresh.
template <std::size_t N>
void turn_frame(const VertexList<N>& model, RotationAngles angles, VertexList<N>& current, VertexList<N>& previous) {
    previous = current;
    rotate_vertices(model, angles, current);
}

// Every vector part erases its old figure by drawing it again in colour 0.
inline constexpr uint8_t EraseColour = 0;

// A rotated point projected onto the screen; it may lie off the screen.
struct ScreenPoint {
    int16_t x, y;
    friend constexpr bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// One screen coordinate of a perspective projection: centre + c * factor /
// divisor, the product in 32 bits and the quotient truncated toward zero.
int16_t project_axis(int16_t centre, int16_t c, int16_t factor, int16_t divisor);

// The cloud and cube turn by three equal angles: each frame they add `step`,
// and once angle y is past 1023 all three start again at 1.
void step_equal_angles(RotationAngles& angles, int16_t step);
