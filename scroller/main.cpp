// KORVALIN.002: the scroller. Takes the font address while the screen is
// still in text mode, then feeds the whole text through the band.
#include "scroller.h"
#include "services.h"

int main() {
    FontAddress = rom_font_8x8();
    set_video_mode(ModeGraphics);
    scroll_text();
    set_video_mode(ModeText);
    exit_program(0);
}
