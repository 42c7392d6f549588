// trap_guest: a part program that asks for a program in a folder the page
// has none of, takes the screen, plays a few frames and then traps, as a
// faulty module would.
#include "services.h"

int main() {
    run_program("nodir/x", "");
    set_video_mode(ModeGraphics);
    for (int i = 0; i < 10; ++i) {
        VideoMemory[i] = 15;
        wait_vertical_retrace();
    }
    __builtin_trap();
}
