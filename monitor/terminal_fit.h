// terminal_fit.h: where the screen lands in a terminal of so many cells.
#pragma once

#include "options.h"

namespace monitor {

struct TerminalFit {
    int cols = 0, rows = 0;                   // the terminal, in cells
    int cell_w = 10, cell_h = 20;             // a cell, in pixels
    int width = 0, height = 0;                // the screen's area, in cells
    int left = 0, top = 0;                    // its upper left cell, from 0
    int picture_w = 0, picture_h = 0;         // an image's picture, in pixels
    int canvas_w = 0, canvas_h = 0;           // an image over the area's whole cells
    bool operator==(const TerminalFit&) const = default;
};

// The largest 4:3 area a terminal of cols x rows cells (x_pixels x
// y_pixels, 0 where it does not say) holds in `mode`, centred. Symbol cells
// are as tall as the terminal's cells are (twice their width when it does
// not say), at most 320x100 of them; an image, at most 4 pixels a pixel,
// leaves the last row free, as one there would scroll.
TerminalFit fit_terminal(TerminalMode mode, int cols, int rows, int x_pixels, int y_pixels);

}  // namespace monitor
