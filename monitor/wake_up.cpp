// wake_up.cpp: the window's sleep on its X socket and an eventfd.
#include "wake_up.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace monitor {

WakeUp::WakeUp(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) x_ = ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    if (x_ >= 0) bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeUp::~WakeUp() {
    if (bell_ >= 0) close(bell_);
}

void WakeUp::ring() {
    uint64_t one = 1;
    while (write(bell_, &one, sizeof one) < 0 && errno == EINTR) {}
}

void WakeUp::sleep(int ms) {
    // SDL reads the socket dry and queues what it read: the poll then sees
    // only what is new.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    pollfd fds[2] = {{x_, POLLIN, 0}, {bell_, POLLIN, 0}};
    if (poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
        uint64_t count;
        while (read(bell_, &count, sizeof count) < 0 && errno == EINTR) {}
    }
}

}  // namespace monitor
