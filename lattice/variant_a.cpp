// variant_a.cpp: KORVALIN.006, the dot lattice shaken by its wave table.
//
// The lattice keeps scale 4; every dot moves by sums of wave values that
// grow and wrap with the frame number. Erasing with colour 1, a near-black,
// leaves a trail of every pixel a dot has touched.
#include "engine.h"
#include "services.h"

int main() {
    start_lattice(LatticeVariant::A);  // still in the text mode the part started in
    set_video_mode(ModeGraphics);
    load_lattice_palette();
    for (int16_t t = 1; t <= 700; ++t) play_frame(t, 122, 1);  // (63, 29, 29), erased with (1, 0, 0)
    set_video_mode(ModeText);
    exit_program(0);
}
