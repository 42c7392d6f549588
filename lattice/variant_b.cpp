// variant_b.cpp: KORVALIN.007, the centred dot lattice pulsing in size.
//
// The scale follows 20 * sin(t deg) over one full turn. In the second half
// the wave is negative and the unsigned scale reads it as 236..255: the
// lattice spreads far past the screen and its dots wrap over all of it.
#include "engine.h"
#include "services.h"

int main() {
    start_lattice(LatticeVariant::B);  // still in the text mode the part started in
    set_video_mode(ModeGraphics);
    load_lattice_palette();
    for (int16_t t = 1; t <= 360; ++t) {
        LatticeScale = pulse_scale(t);
        play_frame(t, 202, 0);  // (53, 53, 14), erased to the background
    }
    set_video_mode(ModeText);
    exit_program(0);
}
