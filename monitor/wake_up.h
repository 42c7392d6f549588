// wake_up.h: a window's loop asleep until its X connection has input or
// another thread rings, without a round trip through the X server.
#pragma once

#include <SDL.h>

namespace monitor {

class WakeUp {
public:
    // For `window`'s X connection; on another video driver, not usable.
    explicit WakeUp(SDL_Window* window);
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    bool usable() const { return x_ >= 0 && bell_ >= 0; }
    // From any thread: the sleeper wakes.
    void ring();
    // Sleeps up to `ms` unless SDL's queue holds an event; wakes on input
    // from the X server or a ring.
    void sleep(int ms);

private:
    int x_ = -1;     // the X connection's socket
    int bell_ = -1;  // an eventfd
};

}  // namespace monitor
