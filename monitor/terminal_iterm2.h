// terminal_iterm2.h: the screen as an iTerm2 image, chafa's.
#pragma once

#include <chafa.h>
#include <string>

#include "frame.h"
#include "terminal_fit.h"

namespace monitor {

void encode_iterm2(const Frame& f, const TerminalFit& fit, ChafaTermInfo* info, std::string* out);

}  // namespace monitor
