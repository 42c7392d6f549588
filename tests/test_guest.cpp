// A stand-in part program. Started as KORVALIN.00N it fills the screen with
// colour 40 + N for five retraces and returns to text mode; number 2 then
// ends with status 3, number 5 crashes. With KORVALIN_TEST_HOLD=N in the
// environment, number N waits for retraces until it is killed.
#include <cstdlib>
#include <cstring>

#include "services.h"

int main(int, char** argv) {
    const char* dot = strrchr(argv[0], '.');
    int n = dot ? atoi(dot + 1) : 0;
    set_video_mode(ModeGraphics);
    memset(VideoMemory, 40 + n, 64000);
    const char* hold = getenv("KORVALIN_TEST_HOLD");
    bool holding = hold && atoi(hold) == n;
    for (int i = 0; i < 5 || holding; ++i) wait_vertical_retrace();
    set_video_mode(ModeText);
    if (n == 2) exit_program(3);
    if (n == 5) abort();
    exit_program(0);
}
