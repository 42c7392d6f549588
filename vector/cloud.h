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

inline constexpr uint16_t CloudFrames = 1000;
inline constexpr uint16_t CloudPoints = 124;
inline constexpr uint8_t DotColour = 67;
inline constexpr int16_t CloudAngleStep = 2;

extern const VertexList<CloudPoints> CloudModelList;
extern VertexList<CloudPoints> CloudCurrentList;
extern VertexList<CloudPoints> CloudPreviousList;
extern RotationAngles CloudAngles;
extern uint16_t CloudFrameCounter;

ScreenPoint project_cloud_point(Vertex v);
void draw_points(const VertexList<CloudPoints>& list, uint8_t colour);

// One frame, in two steps around its retrace wait: all the computing before
// it, all the drawing after it.
void turn_cloud();        // the dots to plot out kept, the model turned afresh
void draw_cloud_frame();  // the old dots plotted out, the new ones in, the angles moved on
