// terminal_kitty.h: the screen as a kitty image, and the RGBA canvas an
// image form is drawn from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "terminal_fit.h"

namespace monitor {

// The fit's canvas (canvas_w x canvas_h, 4 bytes a pixel): `f` scaled to
// the picture at its upper left, opaque black in the rest of the cells.
void draw_canvas(const Frame& f, const TerminalFit& fit, std::vector<uint8_t>* rgba);

// The canvas as a kitty image over the fit's cells, zlib-compressed (the
// screen's flat areas shrink it a hundredfold), in chunks of 4096 base64
// bytes; the image shown before is deleted first.
void encode_kitty(const Frame& f, const TerminalFit& fit, std::string* out);

}  // namespace monitor
