// lattice_bench.cpp: one frame's draw and erase passes, and building each
// variant's wave table. Passes run on a private device, without the delay.
#include <benchmark/benchmark.h>

#include "device.h"
#include "guest.h"
#include "engine.h"

namespace {

// The passes write the display memory of a private device.
device::Block* const Device = guest::attach_private(device::Clock::virtual_time);

void BM_BuildWaveTable(benchmark::State& state, LatticeVariant v) {
    start_lattice(v);
    for (auto _ : state) {
        build_wave_table();
        benchmark::ClobberMemory();
    }
}

// Frames 1..700 (A) or 1..360 (B) in turn, so every kind of frame counts.
void BM_FramePasses(benchmark::State& state, LatticeVariant v, int16_t frames, uint8_t draw, uint8_t erase) {
    start_lattice(v);
    int16_t t = 1;
    for (auto _ : state) {
        if (v == LatticeVariant::B) LatticeScale = pulse_scale(t);
        draw_lattice(t, draw);
        draw_lattice(t, erase);
        benchmark::ClobberMemory();
        t = t == frames ? 1 : t + 1;
    }
}

BENCHMARK_CAPTURE(BM_BuildWaveTable, variant_a, LatticeVariant::A);
BENCHMARK_CAPTURE(BM_BuildWaveTable, variant_b, LatticeVariant::B);
BENCHMARK_CAPTURE(BM_FramePasses, variant_a, LatticeVariant::A, 700, 122, 1);
BENCHMARK_CAPTURE(BM_FramePasses, variant_b, LatticeVariant::B, 360, 202, 0);

}  // namespace
