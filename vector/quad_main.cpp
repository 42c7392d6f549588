// KORVALIN.003: the filled quad. Turns, waits, paints out the old square,
// fills the new one and shows the buffer, 500 times.
#include "quad.h"
#include "services.h"

int main() {
    set_video_mode(ModeGraphics);
    do {
        turn_quad();
        wait_vertical_retrace();
        draw_quad_frame();
        ++QuadFrameCounter;
    } while (QuadFrameCounter != QuadFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
