// terminal_sixel.h: the screen as a sixel image.
#pragma once

#include <string>

#include "frame.h"

namespace monitor {

// `f` scaled to width x height pixels as one sixel image whose colour
// registers are the DAC, exact (chafa's palette, built from a sample of
// the pixels, shifts or loses single dots): six rows a band, each colour
// of a band one run-length row.
void encode_sixel(const Frame& f, int width, int height, std::string* out);

}  // namespace monitor
