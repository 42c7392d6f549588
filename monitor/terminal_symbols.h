// terminal_symbols.h: the screen as quadrant symbols in coloured cells.
//
// Each cell is split into quadrants, each quadrant the mean of the lit
// pixels it covers (its plain mean when none is), so a dot or a line one
// pixel thin keeps its colour at any size; the cell is the quadrant symbol
// whose two colours match its quadrants best.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "terminal_escapes.h"
#include "terminal_fit.h"

namespace monitor {

struct Cell {
    uint32_t symbol;
    int32_t fg, bg;  // raw colours (quantise()); fg -1 for a space
    bool operator==(const Cell&) const = default;
};
// A cell the terminal is not known to show.
inline constexpr Cell UnknownCell = {0, -1, -1};

// The frame as width x height cells, a row after another.
void symbol_cells(const Frame& f, int width, int height, TerminalColors colors, std::vector<Cell>* out);

// The cells of `next` that differ from *shown, sent at the fit's area;
// *shown becomes `next`.
void send_changed_cells(const std::vector<Cell>& next, const TerminalFit& fit, std::vector<Cell>* shown, Pen* pen,
                        std::string* out);

}  // namespace monitor
