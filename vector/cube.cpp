// cube.cpp: the edge table, its projection and the line drawing.
#include "cube.h"

#include "fixed.h"
#include "services.h"

const VertexList<2 * CubeEdges> CubeModelList = {{
    {-30, -30, 27},  {31, -30, 30},    // 0: along x, face near z = 30
    {31, -30, 30},   {30, 30, 28},     // 1: along y
    {30, 33, 26},    {-31, 30, 33},    // 2: along x
    {-31, 30, 32},   {-30, -34, 29},   // 3: along y
    {-34, -31, -29}, {30, -30, -25},   // 4: along x, face near z = -30
    {30, -28, -32},  {30, 30, -29},    // 5: along y
    {32, 30, -27},   {-30, 30, -30},   // 6: along x
    {-30, 32, -31},  {-30, -30, -29},  // 7: along y
    {-30, -30, -31}, {-30, -30, 29},   // 8: along z
    {31, -30, -27},  {32, -30, 33},    // 9
    {30, 32, -29},   {30, 32, 32},     // 10
    {-30, 30, -32},  {-26, 30, 27},    // 11
}};
VertexList<2 * CubeEdges> CubeCurrentList{};
VertexList<2 * CubeEdges> CubePreviousList{};
RotationAngles CubeAngles{1, 1, 1};
uint16_t CubeFrameCounter = 0;

// Depth scale (200 - z) / 140: a greater z draws smaller.
ScreenPoint project_cube_point(Vertex v) {
    const int16_t d = low16_signed(200 - v.z);
    return ScreenPoint{project_axis(160, v.x, d, 140), project_axis(105, v.y, d, 140)};
}

// Both end points drawn, always from the first: the pixels depend on the
// direction, and the erase retraces each edge the same way.
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    const int16_t dx = low16_signed(x2 > x1 ? x2 - x1 : x1 - x2);
    const int16_t dy = low16_signed(y2 > y1 ? y2 - y1 : y1 - y2);
    const bool along_y = dx < dy;  // a tie runs along x
    const int16_t major = along_y ? dy : dx, minor = along_y ? dx : dy;
    const int16_t straight = low16_signed(2 * minor);            // e < 0: major axis only
    const int16_t diagonal = low16_signed(2 * (minor - major));  // e >= 0: both axes
    const int16_t step_x = x1 > x2 ? -1 : 1, step_y = y1 > y2 ? -1 : 1;
    int16_t e = low16_signed(2 * minor - major);
    int16_t x = x1, y = y1;
    for (int32_t count = major + 1; count > 0; --count) {
        plot_pixel(x, y, colour);
        if (e < 0) {
            e = low16_signed(e + straight);
            if (along_y) y = low16_signed(y + step_y);
            else x = low16_signed(x + step_x);
        } else {
            e = low16_signed(e + diagonal);
            x = low16_signed(x + step_x);
            y = low16_signed(y + step_y);
        }
    }
}

void draw_edges(const VertexList<2 * CubeEdges>& list, uint8_t colour) {
    for (uint16_t k = 0; k < CubeEdges; ++k) {
        const ScreenPoint a = project_cube_point(list[2 * k]);
        const ScreenPoint b = project_cube_point(list[2 * k + 1]);
        draw_line(a.x, a.y, b.x, b.y, colour);
    }
}

void turn_cube() { turn_frame(CubeModelList, CubeAngles, CubeCurrentList, CubePreviousList); }

void draw_cube_frame() {
    draw_edges(CubePreviousList, EraseColour);
    draw_edges(CubeCurrentList, EdgeColour);
    step_equal_angles(CubeAngles, CubeAngleStep);
}
