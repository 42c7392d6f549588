// KORVALIN.003: the filled quad. Turns, waits, paints out the old square,
// fills the new one and shows the buffer, 500 times.
#include <cstring>

#include "quad.h"
#include "services.h"

using namespace quad;

int main() {
    set_video_mode(ModeGraphics);
    do {
        turn_frame(ModelList, Angles, CurrentList, PreviousList);
        wait_vertical_retrace();
        draw_quad(PreviousList, EraseColour);
        draw_quad(CurrentList, SquareColour);
        std::memcpy(VideoMemory, OffscreenBuffer, sizeof OffscreenBuffer);
        advance_angles();
        ++FrameCounter;
    } while (FrameCounter != QuadFrames);
    set_video_mode(ModeText);
    exit_program(0);
}
