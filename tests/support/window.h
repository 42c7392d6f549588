// window.h: korvalin-pc's window on a private X server, for the tests that
// look at it or type into it.
#pragma once

#include <string>
#include <sys/types.h>

#include "testkit.h"

namespace testkit {

// Xvfb on a display number of its own choosing, gone with the object.
class Xvfb {
public:
    explicit Xvfb(const char* screen = "1024x768x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// korvalin-pc --display window with `args` (words()) in `dir`, on `x`, its
// guests held by `hold` (KORVALIN_TEST_HOLD, or none); once a window whose
// name matches `title` (xdotool's pattern) shows, runs `steps` (shell
// commands that may use $id, the window, and $pc, korvalin-pc) and ends
// korvalin-pc with SIGTERM when it is still there. Its status, and what the
// steps and korvalin-pc said.
Output in_window(const Xvfb& x, const std::string& dir, const std::string& args, const char* hold,
                 const std::string& title, const std::string& steps);

}  // namespace testkit
