// cloud.cpp: the lattice model, its projection and the dot plotting.
#include "cloud.h"

#include "fixed.h"
#include "services.h"

namespace {

// Grid indices i (x) slowest, then k (z), then j (y); a point with all three
// indices in 1..3 takes the inner values, drawn a quarter of the way in.
constexpr VertexList<CloudPoints> build_model_list() {
    constexpr int16_t Outer[5] = {-60, -20, 20, 60, 100};
    constexpr int16_t Inner[5] = {0, -10, 20, 50, 0};
    VertexList<CloudPoints> list{};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 5; ++j) {
                const int position = 25 * i + 5 * k + j;
                if (position == CloudPoints) continue;  // the corner (100, 100, 100) is not in the list
                const bool inner = i >= 1 && i <= 3 && j >= 1 && j <= 3 && k >= 1 && k <= 3;
                const int16_t* v = inner ? Inner : Outer;
                list[position] = Vertex{v[i], v[j], v[k]};
            }
    return list;
}

}  // namespace

constinit const VertexList<CloudPoints> CloudModelList = build_model_list();
VertexList<CloudPoints> CloudCurrentList{};
VertexList<CloudPoints> CloudPreviousList{};
RotationAngles CloudAngles{1, 1, 1};
uint16_t CloudFrameCounter = 0;

// Coordinates halved (flooring), depth scale (21536 + z/2) / 24066, about 0.9.
ScreenPoint project_cloud_point(Vertex v) {
    const int16_t xh = int16_t(floor_shift(v.x, 1));
    const int16_t yh = int16_t(floor_shift(v.y, 1));
    const int16_t n = low16_signed(21536 + floor_shift(v.z, 1));
    return ScreenPoint{project_axis(160, xh, n, 24066), project_axis(100, yh, n, 24066)};
}

void draw_points(const VertexList<CloudPoints>& list, uint8_t colour) {
    for (const Vertex& v : list) {
        const ScreenPoint p = project_cloud_point(v);
        plot_pixel(p.x, p.y, colour);
    }
}

void turn_cloud() { turn_frame(CloudModelList, CloudAngles, CloudCurrentList, CloudPreviousList); }

void draw_cloud_frame() {
    draw_points(CloudPreviousList, EraseColour);
    draw_points(CloudCurrentList, DotColour);
    step_equal_angles(CloudAngles, CloudAngleStep);
}
