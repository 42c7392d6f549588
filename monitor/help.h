// help.h: korvalin-pc --help.
#pragma once

#include <string>

namespace monitor {

// The whole of --help: usage and options, the show's programs with their
// words for a WHEN, and the keys.
std::string help_text();

}  // namespace monitor
