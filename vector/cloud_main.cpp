// KORVALIN.004: the point cloud. Turns, waits, plots the old dots out and
// the new ones in, 1000 times.
#include "cloud.h"
#include "services.h"

using namespace cloud;

int main() {
    set_video_mode(ModeGraphics);
    do {
        turn_frame(ModelList, Angles, CurrentList, PreviousList);
        wait_vertical_retrace();
        draw_points(PreviousList, EraseColour);
        draw_points(CurrentList, DotColour);
        step_equal_angles(Angles, CloudAngleStep);
        ++FrameCounter;
    } while (FrameCounter != CloudFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
