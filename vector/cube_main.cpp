// KORVALIN.005: the wire cube. Palette entry 255 white; then turns, waits two
// retraces, draws the old edges out and the new ones in, 1000 times.
#include "cube.h"
#include "services.h"

int main() {
    set_video_mode(ModeGraphics);
    set_dac_color(EdgeColour, 63, 63, 63);
    do {
        turn_cube();
        wait_vertical_retrace();
        wait_vertical_retrace();
        draw_cube_frame();
        ++CubeFrameCounter;
    } while (CubeFrameCounter != CubeFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
