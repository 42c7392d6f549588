// terminal_screen.h: what a terminal shows after the bytes the terminal
// view sends: enough of one (cursor moves, colours in every form chosen,
// clearing, UTF-8 symbols; a newline starts the next row, as in a pane's
// capture) to read its cells back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monitor_test {

// A cell's colours as 0xRRGGBB (-1 the terminal's default), and whether it
// draws a symbol.
struct Shown {
    int64_t fg = -1, bg = -1;
    bool symbol = false;
};

// The colours of the 256: xterm's 16 system colours, the 6x6x6 cube and
// the grey ramp.
int64_t xterm_colour(int index);

class Screen {
public:
    Screen(int cols, int rows) : cols_(cols), rows_(rows), cells_(size_t(cols) * rows) {}
    void feed(const std::string& bytes);
    const Shown& at(int col, int row) const { return cells_[size_t(row) * cols_ + col]; }
    const std::vector<Shown>& cells() const { return cells_; }

private:
    void sgr(const std::vector<int>& p);
    int cols_, rows_, col_ = 0, row_ = 0;
    Shown pen_;
    std::vector<Shown> cells_;
};

// The brightest channel of each lit cell: the brighter of its background
// and, where it draws a symbol, its foreground; lit when above 0.
std::vector<int> lit_values(const std::vector<Shown>& cells);

}  // namespace monitor_test
