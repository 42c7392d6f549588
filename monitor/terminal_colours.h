// terminal_colours.h: a colour as the nearest the terminal's colours can say.
#pragma once

#include <cstdint>

#include "options.h"

namespace monitor {

// 0xRRGGBB as a raw colour of `colors`: itself in truecolor; the nearest of
// the 6x6x6 cube and the grey ramp of the 256 (the 16 below them differ
// from terminal to terminal); or the nearest of the 16 or 8 colours of
// ECMA-48, here the text colours of the default palette.
int32_t quantise(uint32_t rgb, TerminalColors colors);

// Black and white as raw colours of `colors`.
int32_t raw_black(TerminalColors colors);
int32_t raw_white(TerminalColors colors);

}  // namespace monitor
