// KORVALIN.004: the point cloud. Turns, waits, plots the old dots out and
// the new ones in, 1000 times.
#include "cloud.h"
#include "services.h"

int main() {
    set_video_mode(ModeGraphics);
    do {
        turn_cloud();
        wait_vertical_retrace();
        draw_cloud_frame();
        ++CloudFrameCounter;
    } while (CloudFrameCounter != CloudFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
