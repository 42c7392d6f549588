// watch.h: the one loop of every display, and the one place where the
// user's commands are carried out for the native views.
#pragma once

#include <string>

#include "frontend.h"

namespace monitor {

struct Show;

// Until the show has ended: the newest frame (or the same one under a new
// status line) to the display, then the display's next command carried out.
// F12 saves into `screenshot_dir`.
void watch(Show* show, Display* display, const std::string& screenshot_dir);

}  // namespace monitor
