// crt.h: the look of a VGA monitor, drawn from the screen's pixels for a
// rectangle of a given size, the same bytes in every view (the window, the
// page, a video).
//
// Each source row is a beam: brightest on the row's centre line, fading
// to dark between rows, and wider the brighter it is (per channel), so
// bright rows close the gaps and dark ones show them. Across, each pixel
// has soft edges about two output pixels wide, and an aperture grille of
// red, green and blue stripes, three output pixels a triad, lets its own
// channel through brighter and the others dimmer. Both fade out where the
// output is too small to show them: the rows below 4 output pixels each,
// the stripes below 6 output pixels a source pixel, so small windows stay
// clean. A gain keeps the overall brightness near the plain picture's;
// black stays black. All in integers from tables made once per size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colours.h"
#include "placement.h"

namespace device {

class Crt {
public:
    // The look of a src_w x src_h screen in an out_w x out_h rectangle.
    Crt(int src_w, int src_h, int out_w, int out_h);
    bool sized(int src_w, int src_h, int out_w, int out_h) const {
        return src_w == src_w_ && src_h == src_h_ && out_w == out_w_ && out_h == out_h_;
    }

    // Draws the part `area` of the rectangle (its own coordinates) from
    // `src` (src_w x src_h pixels in `in`) into `out`, the rectangle's
    // pixel (0, 0), `pitch` bytes a row, in `to`.
    void draw(const uint32_t* src, const PixelLayout& in, Rect area, uint32_t* out, int pitch,
              const PixelLayout& to) const;

    // The output rows [lo, hi) that read source row y; the columns that
    // read source column x (hi <= lo: none).
    struct Span {
        int lo, hi;
    };
    Span rows_reading(int y) const { return row_reach_[size_t(y)]; }
    Span columns_reading(int x) const { return column_reach_[size_t(x)]; }

private:
    // An output row: the source rows above and below its centre (-1 or
    // src_h where there is none) and the table of each by its distance.
    struct Row {
        int top, bottom;
        uint16_t top_table, bottom_table;
    };
    // An output column: two source columns, the second's weight in 256ths,
    // and the grille's stripe.
    struct Column {
        int first, second, weight, stripe;
    };
    void line(const uint32_t* src, const PixelLayout& in, int y, int x0, int x1, uint32_t* rgb) const;

    int src_w_, src_h_, out_w_, out_h_;
    std::vector<Row> rows_;
    std::vector<Column> columns_;
    // The beam's contribution of a channel value at a distance (in 256ths
    // of a row), in 64ths: beam_[distance * 256 + value].
    std::vector<uint16_t> beam_;
    int grille_[3][3] = {};  // [stripe][channel], in 128ths
    std::vector<Span> row_reach_, column_reach_;
};

}  // namespace device
