// x_floor SECONDS [WxH]: the least a window at the show's rate can cost
// here, with nothing drawn. A child wakes at each retrace and sleeps again,
// as a part program does; this process wakes half a millisecond before
// each and sends the X server an 8x8 piece of a WxH window's shared pixels
// (MIT-SHM), as the scan-out does. Three wakes a frame, and one request:
// what scripts/window_cost.sh measures beside the window itself.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "device_linux.h"

namespace {

void sleep_until(int64_t ns) {
    timespec ts = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

// Calls each() at the start of each retrace after `start`, plus offset, until end.
template <class F>
void each_retrace(int64_t start, int64_t end, int64_t offset, F each) {
    for (uint64_t k = 1;; ++k) {
        int64_t at = start + device::ticks_to_ns(device::retrace_start(k)) + offset;
        if (at >= end) return;
        sleep_until(at);
        each();
    }
}

int fail(const char* why) {
    fprintf(stderr, "x_floor: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 1280, h = 960;
    if (argc < 2 || atoi(argv[1]) <= 0 || (argc > 2 && sscanf(argv[2], "%dx%d", &w, &h) != 2) || w < 8 || h < 8)
        return fail("usage: x_floor SECONDS [WxH]");
    const int64_t start = device::monotonic_ns(), end = start + int64_t(atoi(argv[1])) * 1'000'000'000;

    Display* d = XOpenDisplay(nullptr);
    if (!d || !XShmQueryExtension(d)) return fail("no X display with MIT-SHM");
    int screen = DefaultScreen(d);
    Window window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
    XMapWindow(d, window);
    GC gc = XCreateGC(d, window, 0, nullptr);
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, nullptr,
                                    &shm, unsigned(w), unsigned(h));
    if (!image) return fail("no shared image");
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * unsigned(h), IPC_CREAT | 0600);
    if (shm.shmid < 0) return fail("no shared memory");
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) return fail("cannot attach shared memory");
    shm.readOnly = True;
    XShmAttach(d, &shm);
    XSync(d, False);

    // The part program: it touches nothing of the X connection it inherits.
    pid_t child = fork();
    if (child < 0) return fail("cannot fork");
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        each_retrace(start, end, 0, [] {});
        _exit(0);
    }
    each_retrace(start, end, -500'000, [&] {
        XShmPutImage(d, window, gc, image, 0, 0, 0, 0, 8, 8, False);
        XFlush(d);
    });
    XShmDetach(d, &shm);
    XCloseDisplay(d);
    shmdt(shm.shmaddr);
    waitpid(child, nullptr, 0);
    return 0;
}
