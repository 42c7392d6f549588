// KORVALIN.005: the wire cube. Palette entry 255 white; then turns, waits two
// retraces, draws the old edges out and the new ones in, 1000 times.
#include "cube.h"
#include "services.h"

using namespace cube;

int main() {
    set_video_mode(ModeGraphics);
    set_dac_color(EdgeColour, 63, 63, 63);
    do {
        turn_frame(ModelList, Angles, CurrentList, PreviousList);
        wait_vertical_retrace();
        wait_vertical_retrace();
        draw_edges(PreviousList, EraseColour);
        draw_edges(CurrentList, EdgeColour);
        step_equal_angles(Angles, CubeAngleStep);
        ++FrameCounter;
    } while (FrameCounter != CubeFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
