// cube.h: the wire-cube part's storage and procedures.
//
// Twelve white edges, each with its own two end points (the corners do not
// quite close), turning about three equal angles for 1000 frames, one frame
// every two retraces, drawn straight on the screen.
#pragma once

#include <cstdint>

#include "engine.h"

inline constexpr uint16_t CubeFrames = 1000;
inline constexpr uint16_t CubeEdges = 12;
inline constexpr uint8_t EdgeColour = 255;
inline constexpr int16_t CubeAngleStep = 5;

extern const VertexList<2 * CubeEdges> CubeModelList;  // edge k: end points 2k and 2k + 1
extern VertexList<2 * CubeEdges> CubeCurrentList;
extern VertexList<2 * CubeEdges> CubePreviousList;
extern RotationAngles CubeAngles;
extern uint16_t CubeFrameCounter;

ScreenPoint project_cube_point(Vertex v);
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void draw_edges(const VertexList<2 * CubeEdges>& list, uint8_t colour);

// One frame, in two steps around its two retrace waits: all the computing
// before them, all the drawing after them.
void turn_cube();        // the edges to draw out kept, the model turned afresh
void draw_cube_frame();  // the old edges drawn out, the new ones in, the angles moved on
