// terminal_fit.cpp: fitting the screen to the terminal's cells.
#include "terminal_fit.h"

#include <algorithm>

#include "frame.h"

namespace monitor {
namespace {

// The symbol cells are capped where they would only repeat pixels (and a
// pty claiming 65535x65535 cells costs no more); images at 4 pixels a pixel.
constexpr int MaxColumns = 320, MaxRows = 100, MaxImageWidth = 4 * GraphicsWidth;

// The terminal's cell in pixels, or a usual 10x20 where it reports none or
// nonsense (fewer pixels than cells, a cell flatter than square).
void cell_pixels(int cols, int rows, int x_pixels, int y_pixels, int* w, int* h) {
    *w = cols ? x_pixels / cols : 0;
    *h = rows ? y_pixels / rows : 0;
    if (*w < 2 || *w > 64 || *h < *w || *h > 4 * *w) *w = 10, *h = 20;
}

}  // namespace

TerminalFit fit_terminal(TerminalMode mode, int cols, int rows, int x_pixels, int y_pixels) {
    TerminalFit f;
    f.cols = cols, f.rows = rows;
    cell_pixels(cols, rows, x_pixels, y_pixels, &f.cell_w, &f.cell_h);
    if (mode == TerminalMode::symbols) {
        double aspect = double(f.cell_h) / f.cell_w;
        int fit_cols = std::min(cols, MaxColumns), fit_rows = std::min(rows, MaxRows);
        f.width = std::clamp(int(fit_rows * aspect * 4 / 3), 1, fit_cols);
        f.height = std::clamp(int(f.width * 3 / (4 * aspect) + 0.5), 1, fit_rows);
    } else {
        rows = std::max(1, rows - 1);
        f.picture_w = std::max(4, std::min({cols * f.cell_w, rows * f.cell_h * 4 / 3, MaxImageWidth}));
        f.picture_h = f.picture_w * 3 / 4;
        f.width = (f.picture_w + f.cell_w - 1) / f.cell_w;
        f.height = (f.picture_h + f.cell_h - 1) / f.cell_h;
        f.canvas_w = f.width * f.cell_w, f.canvas_h = f.height * f.cell_h;
    }
    f.left = (cols - f.width) / 2;
    f.top = (rows - f.height) / 2;
    return f;
}

}  // namespace monitor
