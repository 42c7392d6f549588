// quad.h: the filled-quad part's storage and procedures.
//
// A square of colour 56 turning about three axes for 500 frames. It is drawn
// into an off-screen buffer (old square painted out in colour 0, new one
// filled), and the whole buffer is copied to the screen once a frame.
#pragma once

#include <cstdint>

#include "engine.h"

// Each part keeps its names in its own namespace, so one benchmark can hold all three.
namespace quad {

inline constexpr uint16_t QuadFrames = 500;
inline constexpr uint8_t SquareColour = 56;
inline constexpr uint8_t EraseColour = 0;

extern const VertexList<4> ModelList;  // joined in order, corner 3 back to 0
extern VertexList<4> CurrentList;
extern VertexList<4> PreviousList;
extern RotationAngles Angles;
extern uint16_t FrameCounter;
extern uint8_t OffscreenBuffer[64000];

ScreenPoint project_corner(Vertex v);
void fill_span(int16_t row, int16_t left, int16_t right, uint8_t colour);
void fill_quad(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, uint8_t colour);
void draw_quad(const VertexList<4>& list, uint8_t colour);
void advance_angles();

}  // namespace quad
