// fixed.h: the show's integer rules, each written once.
//
// The show computes in 16-bit and 8-bit values on purpose: offsets wrap
// modulo 65536, rotation operands are the low 8 bits of a coordinate, scales
// are unsigned bytes. Every such step goes through one of these, so that no
// wrap relies on signed overflow.
#pragma once

#include <cmath>
#include <cstdint>

#include "screen.h"  // ScreenWidth

// The low 16 bits of a value, as the 16-bit register would hold them.
constexpr uint16_t wrap16(int32_t v) { return uint16_t(uint32_t(v)); }

// The low 16 bits taken as a signed value (two's complement).
constexpr int16_t low16_signed(int32_t v) { return int16_t(wrap16(v)); }

// The low 8 bits taken as a signed value: 130 acts as -126, -129 as 127.
constexpr int8_t low8_signed(int32_t v) { return int8_t(uint8_t(uint32_t(v))); }

// The low 8 bits taken as an unsigned value: -1 gives 255, -20 gives 236.
constexpr uint8_t low8_unsigned(int32_t v) { return uint8_t(uint32_t(v)); }

// Arithmetic shift right: rounds toward minus infinity (-3 >> 1 is -2).
constexpr int32_t floor_shift(int32_t v, unsigned bits) { return v >> bits; }

// Signed division truncating toward zero (-9 / 4 is -2).
constexpr int32_t trunc_div(int32_t num, int32_t den) { return num / den; }

// Round to the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline int32_t round_half_away(double v) { return int32_t(std::round(v)); }

// A mode 13h offset formed in 16 bits: (320 * y + x) mod 65536.
constexpr uint16_t screen_offset(int16_t x, int16_t y) { return wrap16(ScreenWidth * int32_t(y) + int32_t(x)); }
