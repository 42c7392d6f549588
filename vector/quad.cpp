// quad.cpp: projection and scan-line fill of the turning square.
#include "quad.h"

#include <cstring>

#include "fixed.h"

// Keeps a turning square in an off-screen buffer that is not cleared between frames, so each frame
// must paint out the old figure before filling the new one. Each frame calls turn_quad, then
// draw_quad_frame; a skipped or repeated turn would leave the previous list unlike the square
// still in the buffer. Both fills take the same path from corners to projected points to row
// spans, so the erase covers exactly the pixels drawn.
const VertexList<4> QuadModelList = {{{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}}};
VertexList<4> QuadCurrentList{};
VertexList<4> QuadPreviousList{};
RotationAngles QuadAngles{0, 0, 0};
uint16_t QuadFrameCounter = 0;
uint8_t OffscreenBuffer[ScreenWidth * ScreenHeight]{};

// Scale 1 at depth 180: (750 - z) / 570.
ScreenPoint project_corner(Vertex v) {
    const int16_t d = low16_signed(750 - v.z);
    return ScreenPoint{project_axis(120, v.x, d, 570), project_axis(60, v.y, d, 570)};
}

// Whole pairs from `left`: columns left .. left + 2n - 1, n = (right - left) / 2.
void fill_span(int16_t row, int16_t left, int16_t right, uint8_t colour) {
    // An odd width drops its last column and `right` itself stays unpainted: 81 to 159 and 81 to
    // 160 both give 39 pairs, columns 81..158.
    const int32_t pairs = floor_shift(right - left, 1);
    uint8_t* pixel = OffscreenBuffer + screen_offset(left, row);
    for (int32_t n = 0; n < pairs; ++n) {
        pixel[0] = colour;
        pixel[1] = colour;
        pixel += 2;
    }
}

namespace {

// Widens [left, right] by the crossing of edge a-b with row r, if it has one.
void cross_edge(ScreenPoint a, ScreenPoint b, int16_t r, int16_t& left, int16_t& right) {
    // A level edge has no rise to divide by; its neighbours supply its end points.
    if (a.y == b.y || (a.y < r && b.y < r) || (a.y > r && b.y > r)) return;
    const int32_t run = low16_signed(b.x - a.x), rise = low16_signed(b.y - a.y);
    // Truncation makes the result depend on direction: (100,20) to (110,50) crosses row 21 at 100,
    // the reverse at 101.
    const int16_t xi = low16_signed(a.x + trunc_div(run * low16_signed(r - a.y), rise));
    if (xi < left) left = xi;
    if (xi > right) right = xi;
}

}  // namespace

void fill_quad(ScreenPoint p0, ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, uint8_t colour) {
    int16_t top = p0.y, bottom = p0.y;
    for (ScreenPoint p : {p1, p2, p3}) {
        if (p.y < top) top = p.y;
        if (p.y > bottom) bottom = p.y;
    }
    if (top < 0) top = 0;
    if (bottom > ScreenHeight - 1) bottom = ScreenHeight - 1;
    if (top > ScreenHeight - 1 || bottom < 0) return;
    for (int16_t r = top; r <= bottom; ++r) {
        // Starts inside out, so a row without crossings fails left <= right and is skipped.
        int16_t left = ScreenWidth - 1, right = 0;
        cross_edge(p3, p0, r, left, right);
        cross_edge(p0, p1, r, left, right);
        cross_edge(p1, p2, r, left, right);
        cross_edge(p2, p3, r, left, right);
        if (left < 0) left = 0;
        if (right > ScreenWidth - 1) right = ScreenWidth - 1;
        if (left <= right) fill_span(r, left, right, colour);
    }
}

void draw_quad(const VertexList<4>& list, uint8_t colour) {
    fill_quad(project_corner(list[0]), project_corner(list[1]), project_corner(list[2]), project_corner(list[3]),
              colour);
}

// y and z by 12, x by 4; an angle past 1023 starts again at 0, not at its excess.
void advance_angles() {
    QuadAngles.y = low16_signed(QuadAngles.y + 12);
    QuadAngles.z = low16_signed(QuadAngles.z + 12);
    QuadAngles.x = low16_signed(QuadAngles.x + 4);
    // Keeps the sine and cosine reads inside the table; y runs 0, 12, ... 1020, then 0.
    for (int16_t* a : {&QuadAngles.x, &QuadAngles.y, &QuadAngles.z})
        if (*a > FullTurn - 1) *a = 0;
}

void turn_quad() { turn_frame(QuadModelList, QuadAngles, QuadCurrentList, QuadPreviousList); }

void draw_quad_frame() {
    draw_quad(QuadPreviousList, EraseColour);
    draw_quad(QuadCurrentList, SquareColour);
    std::memcpy(VideoMemory, OffscreenBuffer, sizeof OffscreenBuffer);
    advance_angles();
}
