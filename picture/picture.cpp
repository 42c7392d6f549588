// picture.cpp: KORVALIN.001, the show's title card.
//
// The card builds up on the screen from the top row down, in the colours of
// the default palette; after a short hold its own palette comes in all at
// once, and after a hold ten times as long the part hands the screen back.
#include "reveal.h"
#include "services.h"

int main() {
    set_video_mode(ModeGraphics);
    uint16_t palette = reveal_picture(PictureFile, PictureFileSize);
    for (int i = 0; i < 2; ++i) long_pause();
    apply_picture_palette(PictureFile, PictureFileSize, palette);
    for (int i = 0; i < 20; ++i) long_pause();
    set_video_mode(ModeText);
    exit_program(0);
}
