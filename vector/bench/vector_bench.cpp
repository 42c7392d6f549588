// One frame's work of each vector part, without the retrace wait: turning
// the model, projecting it, painting out the old figure and drawing the new.
#include <benchmark/benchmark.h>

#include "cloud.h"
#include "cube.h"
#include "device.h"
#include "guest.h"
#include "quad.h"
#include "services.h"

namespace {

void attach_screen() {
    if (!guest::current()) guest::attach_private(device::Clock::virtual_time);
}

void BM_rotate_point(benchmark::State& state) {
    RotationAngles angles{1, 1, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(rotate_point(Vertex{100, 60, 100}, angles));
        step_equal_angles(angles, 2);
    }
}
BENCHMARK(BM_rotate_point);

void BM_quad_frame(benchmark::State& state) {
    attach_screen();
    for (auto _ : state) {
        turn_quad();
        draw_quad_frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_quad_frame);

void BM_cloud_frame(benchmark::State& state) {
    attach_screen();
    for (auto _ : state) {
        turn_cloud();
        draw_cloud_frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cloud_frame);

void BM_cube_frame(benchmark::State& state) {
    attach_screen();
    for (auto _ : state) {
        turn_cube();
        draw_cube_frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cube_frame);

}  // namespace
