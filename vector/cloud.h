// cloud.h: the point-cloud part's storage and procedures.
//
// A 5x5x5 lattice surface (one corner left out) around an inner 3x3x3 block,
// 124 dots of colour 67 turning about three equal angles for 1000 frames,
// plotted straight on the screen. The lattice reaches 100 on every axis and
// its centre is off the origin, so some rotation operands pass the 8-bit
// range and wrap: a few outer dots are flung across the lattice on purpose.
#pragma once

#include <cstdint>

#include "engine.h"

namespace cloud {

inline constexpr uint16_t CloudFrames = 1000;
inline constexpr uint16_t CloudPoints = 124;
inline constexpr uint8_t DotColour = 67;
inline constexpr uint8_t EraseColour = 0;
inline constexpr int16_t CloudAngleStep = 2;

extern const VertexList<CloudPoints> ModelList;
extern VertexList<CloudPoints> CurrentList;
extern VertexList<CloudPoints> PreviousList;
extern RotationAngles Angles;
extern uint16_t FrameCounter;

ScreenPoint project_cloud_point(Vertex v);
void draw_points(const VertexList<CloudPoints>& list, uint8_t colour);

}  // namespace cloud
