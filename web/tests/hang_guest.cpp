// hang_guest: a part program that takes the screen, plays a few frames and
// then computes for ever without calling the services.
#include "services.h"

int main() {
    set_video_mode(ModeGraphics);
    for (int i = 0; i < 10; ++i) {
        VideoMemory[i] = 14;
        wait_vertical_retrace();
    }
    for (volatile uint32_t spin = 0;; spin = spin + 1) {}
}
