// A stand-in part program. Started as KORVALIN.00N it fills the screen with
// colour 40 + N for five retraces and returns to text mode; number 2 then
// ends with status 3, number 5 crashes. Number 8 shows a still picture
// with eight white dots instead, and after 70 retraces (a second) moves the
// dots one pixel right and down; number 9 shows the picture with the dots
// already moved. With KORVALIN_TEST_HOLD=N in the environment, number N waits for
// retraces until it is killed.
#include <cstdlib>
#include <cstring>

#include "services.h"

// The picture: every pixel unlike its neighbours, and the dots `d` pixels on.
void draw_picture(int d) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) VideoMemory[y * 320 + x] = uint8_t(x ^ y);
    for (int i = 0; i < 8; ++i) VideoMemory[(20 + 20 * i + d) * 320 + 30 + 35 * i + d] = 15;
}

int main(int, char** argv) {
    const char* dot = strrchr(argv[0], '.');
    int n = dot ? atoi(dot + 1) : 0;
    set_video_mode(ModeGraphics);
    if (n == 8 || n == 9) draw_picture(n - 8);
    else memset(VideoMemory, 40 + n, 64000);
    if (n == 8) {
        for (int i = 0; i < 70; ++i) wait_vertical_retrace();
        draw_picture(1);
    }
    const char* hold = getenv("KORVALIN_TEST_HOLD");
    bool holding = hold && atoi(hold) == n;
    for (int i = 0; i < 5 || holding; ++i) wait_vertical_retrace();
    set_video_mode(ModeText);
    if (n == 2) exit_program(3);
    if (n == 5) abort();
    exit_program(0);
}
