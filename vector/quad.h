// quad.h: the filled-quad part's storage and procedures.
//
// A square of colour 56 turning about three axes for 500 frames. It is drawn
// into an off-screen buffer (old square painted out in colour 0, new one
// filled), and the whole buffer is copied to the screen once a frame.
#pragma once

#include <cstdint>

#include "engine.h"
#include "services.h"

inline constexpr uint16_t QuadFrames = 500;
inline constexpr uint8_t SquareColour = 56;

extern const VertexList<4> QuadModelList;  // joined in order, corner 3 back to 0
extern VertexList<4> QuadCurrentList;
extern VertexList<4> QuadPreviousList;
extern RotationAngles QuadAngles;
extern uint16_t QuadFrameCounter;
extern uint8_t OffscreenBuffer[ScreenWidth * ScreenHeight];

ScreenPoint project_corner(Vertex v);
void fill_span(int16_t row, int16_t left, int16_t right, uint8_t colour);
void fill_quad(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, uint8_t colour);
void draw_quad(const VertexList<4>& list, uint8_t colour);
void advance_angles();

// One frame, in two steps around its retrace wait: all the computing before
// it, all the drawing after it.
void turn_quad();        // the figure to paint out kept, the model turned afresh
void draw_quad_frame();  // the old square painted out, the new one filled, the buffer shown, the angles moved on
