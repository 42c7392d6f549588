// lattice_setup.h: the lattice as both part programs start it, for tests and
// benchmarks in one process.
#pragma once

#include "engine.h"

// Sets the variant and its parameters (variant A's scale of 4) and builds
// its wave table.
inline void start_variant(LatticeVariant v) {
    Variant = v;
    depth_base = 5;
    depth_reference = 1;
    lattice_scale = 4;
    build_wave_table();
}
