// A stand-in part program. Started as KORVALIN.00N it fills the screen with
// colour 40 + N for five retraces and returns to text mode; number 2 then
// ends with status 3, number 5 crashes. Number 8 shows a still picture
// with eight white dots instead, and after 70 retraces (a second; ARG
// retraces when given) moves the dots one pixel right and down; number 9 shows the picture with the dots
// already moved. Number 10 draws single dots of colour 15 (white) on black,
// 11 pixels apart across and 9 down. With KORVALIN_TEST_HOLD=N (or N,M,...)
// in the environment, number N (and M ...) waits for retraces until it is
// killed.
//
// Numbers 11 and up misbehave on purpose (any name ending in .N):
//   11  reads standard input first; ends with 4 if it got any
//   12  writes byte ARG (decimal) past display memory over the rest of the
//       device, then sleeps until it is killed
//   13  starts a child that leaves for a session of its own and sleeps;
//       with ARG "orphan" that child forks the sleeper and exits at once;
//       with ARG "witness" the child makes the file "witness" in the
//       current directory if it sees its parent end before it
//   14  closes its lifeline to the host (with ARG "replace", opens
//       /dev/null in its place), then waits for retraces
//   15  shows ARG retraces (default 1000), each in a colour of its own
//   16  names process ARG as the program on screen, then waits for retraces
//   17  runs the program ARG2 (KORVALIN.001 without one) ARG times, one
//       after another
//   18  after a second writes ARG as the screen's owner's name, then waits
//       for retraces
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "device.h"
#include "services.h"

namespace {

// The picture: every pixel unlike its neighbours, and the dots `d` pixels on.
void draw_picture(int d) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) VideoMemory[y * 320 + x] = uint8_t(x ^ y);
    for (int i = 0; i < 8; ++i) VideoMemory[(20 + 20 * i + d) * 320 + 30 + 35 * i + d] = 15;
}

void overrun(int byte) {
    memset(VideoMemory, byte, sizeof(device::Block) - offsetof(device::Block, vram));
    for (;;) pause();
}

void cut_lifeline(bool replace) {
    const char* device = getenv("KORVALIN_DEVICE");
    const char* colon = device ? strchr(device, ':') : nullptr;
    int fd = colon ? atoi(colon + 1) : -1;
    close(fd);
    if (replace) dup2(open("/dev/null", O_RDONLY), fd);
}

void note_parent_end(int) { close(open("witness", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); }

void escape(const char* how) {
    pid_t parent = getpid();
    if (fork() != 0) return;
    if (strcmp(how, "orphan") == 0 && fork() != 0) _exit(0);
    if (strcmp(how, "witness") == 0) {
        signal(SIGUSR1, note_parent_end);
        prctl(PR_SET_PDEATHSIG, SIGUSR1);
        if (getppid() != parent) note_parent_end(0);
    }
    setsid();
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    const char* dot = strrchr(argv[0], '.');
    int n = dot ? atoi(dot + 1) : 0;
    const char* arg = argc > 1 ? argv[1] : "";
    if (n == 11) {
        char c;
        if (read(0, &c, 1) > 0) exit_program(4);
    }
    set_video_mode(ModeGraphics);
    if (n == 8 || n == 9) draw_picture(n - 8);
    else memset(VideoMemory, n == 10 ? 0 : 40 + n, 64000);
    if (n == 10)
        for (int y = 4; y < 200; y += 9)
            for (int x = 5; x < 320; x += 11) VideoMemory[y * 320 + x] = 15;
    if (n == 8) {
        for (int i = 0, count = *arg ? atoi(arg) : 70; i < count; ++i) wait_vertical_retrace();
        draw_picture(1);
    }
    if (n == 12) overrun(atoi(arg));
    if (n == 13) escape(arg);
    if (n == 14) cut_lifeline(strcmp(arg, "replace") == 0);
    if (n == 16) reinterpret_cast<device::Block*>(VideoMemory - offsetof(device::Block, vram))->owner_pid = atoi(arg);
    if (n == 17)
        for (int i = 0; i < atoi(arg); ++i) run_program(argc > 2 ? argv[2] : "KORVALIN.001", "");
    if (n == 18) {
        for (int i = 0; i < 70; ++i) wait_vertical_retrace();
        strncpy(reinterpret_cast<device::Block*>(VideoMemory - offsetof(device::Block, vram))->owner, arg, 63);
    }
    if (n == 15)
        for (int i = 0, count = *arg ? atoi(arg) : 1000; i < count; ++i) {
            memset(VideoMemory, i & 255, 64000);
            wait_vertical_retrace();
        }
    bool holding = false;
    for (const char* h = getenv("KORVALIN_TEST_HOLD"); h; h = strchr(h, ',') ? strchr(h, ',') + 1 : nullptr)
        holding = holding || atoi(h) == n;
    for (int i = 0; i < 5 || holding; ++i) wait_vertical_retrace();
    set_video_mode(ModeText);
    if (n == 2) exit_program(3);
    if (n == 5) abort();
    exit_program(0);
}
