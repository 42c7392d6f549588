// terminal_symbols.cpp: quadrant means, the best symbol of each cell, and
// the cells that changed as bytes. (chafa picks the same symbols from the
// same quadrants at 50 to 90 times the CPU.)
#include "terminal_symbols.h"

#include <algorithm>
#include <climits>

#include "terminal_colours.h"

namespace monitor {
namespace {

int channel(uint32_t c, int k) { return int(c >> (16 - 8 * k) & 255); }

// The two means and the squared error of splitting the quadrants by
// `mask` (set bits in the foreground).
int split(const uint32_t q[4], int mask, uint32_t mean[2]) {
    mean[0] = mean[1] = 0;
    int error = 0;
    for (int k = 0; k < 3; ++k) {
        int sum[2] = {0, 0}, n[2] = {0, 0};
        for (int i = 0; i < 4; ++i) {
            int side = mask >> i & 1;
            sum[side] += channel(q[i], k);
            ++n[side];
        }
        int m[2] = {(sum[0] + n[0] / 2) / n[0], (sum[1] + n[1] / 2) / n[1]};
        for (int i = 0; i < 4; ++i) {
            int d = channel(q[i], k) - m[mask >> i & 1];
            error += d * d;
        }
        mean[0] = mean[0] << 8 | uint32_t(m[0]), mean[1] = mean[1] << 8 | uint32_t(m[1]);
    }
    return error;
}

// The quadrant symbol and two colours nearest to the four quadrants
// (upper left, upper right, lower left, lower right), of the 7 ways to
// split them in two; the darker colour is the background.
Cell encode(const uint32_t q[4], TerminalColors colors) {
    // The symbol with the quadrants of bits 1, 2, 4, 8 in the foreground.
    static constexpr uint32_t Symbols[16] = {' ',    0x2598, 0x259d, 0x2580, 0x2596, 0x258c, 0x259e, 0x259b,
                                             0x2597, 0x259a, 0x2590, 0x259c, 0x2584, 0x2599, 0x259f, 0x2588};
    int best_mask = 0, best_error = INT_MAX;
    uint32_t best_fg = 0, best_bg = q[0];
    if (q[0] != q[1] || q[0] != q[2] || q[0] != q[3]) {
        for (int mask = 1; mask < 8; ++mask) {  // the lower right stays in the background
            uint32_t mean[2];
            int error = split(q, mask, mean);
            if (error < best_error) best_error = error, best_mask = mask, best_fg = mean[1], best_bg = mean[0];
        }
        auto luma = [&](uint32_t c) { return 2 * channel(c, 0) + 3 * channel(c, 1) + channel(c, 2); };
        if (luma(best_fg) < luma(best_bg)) std::swap(best_fg, best_bg), best_mask ^= 15;
    }
    Cell c = {Symbols[best_mask], quantise(best_fg, colors), quantise(best_bg, colors)};
    if (c.fg == c.bg) c.symbol = ' ';
    if (c.symbol == ' ') c.fg = -1;
    return c;
}

// The colours of the palette's indices as 0xRRGGBB.
void packed_palette(const Frame& f, uint32_t out[256]) {
    uint8_t rgb[256][3];
    rgb_palette(f, rgb);
    for (int i = 0; i < 256; ++i) out[i] = uint32_t(rgb[i][0]) << 16 | rgb[i][1] << 8 | rgb[i][2];
}

// What is not lit: black, and the frame's most common colour, its background.
// Counted four ways, so that runs of one colour (most of a picture) do
// not wait on one counter.
uint32_t background(const Frame& f, const uint32_t rgb[256]) {
    uint32_t count[4][256] = {};
    int n = f.width * f.height, i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint8_t* p = f.pixels + i;
        ++count[0][p[0]], ++count[1][p[1]], ++count[2][p[2]], ++count[3][p[3]];
    }
    for (; i < n; ++i) ++count[0][f.pixels[i]];
    for (int c = 0; c < 256; ++c) count[0][c] += count[1][c] + count[2][c] + count[3][c];
    return rgb[std::max_element(count[0], count[0] + 256) - count[0]];
}

// The mean of the lit pixels of [x0, x1) x [y0, y1), or of all of them when
// none is (the unlit ones are black or the background: counting those of
// the background is enough).
uint32_t quadrant(const Frame& f, const uint32_t rgb[256], uint32_t unlit, int x0, int y0, int x1, int y1) {
    uint32_t sum[3] = {0, 0, 0}, lit = 0, unlit_n = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = f.pixels + size_t(y) * f.width;
        for (int x = x0; x < x1; ++x) {
            uint32_t c = rgb[row[x]];
            if (c == 0) continue;
            if (c == unlit) {
                ++unlit_n;
                continue;
            }
            sum[0] += c >> 16, sum[1] += c >> 8 & 255, sum[2] += c & 255;
            ++lit;
        }
    }
    if (!lit) {
        for (int k = 0; k < 3; ++k) sum[k] = unlit_n * uint32_t(channel(unlit, k));
        lit = uint32_t((x1 - x0) * (y1 - y0));
    }
    uint32_t mean = 0;
    for (int k = 0; k < 3; ++k) mean = mean << 8 | (sum[k] + lit / 2) / lit;
    return mean;
}

}  // namespace

void symbol_cells(const Frame& f, int width, int height, TerminalColors colors, std::vector<Cell>* out) {
    uint32_t rgb[256];
    packed_palette(f, rgb);
    uint32_t unlit = background(f, rgb);
    out->resize(size_t(width) * height);
    int gw = 2 * width, gh = 2 * height;
    std::vector<uint32_t> row(size_t(2 * gw));  // the quadrants of a row of cells
    for (int cy = 0; cy < height; ++cy) {
        for (int half = 0; half < 2; ++half) {
            int gy = 2 * cy + half;
            int y0 = gy * f.height / gh, y1 = std::max(y0 + 1, (gy + 1) * f.height / gh);
            for (int gx = 0; gx < gw; ++gx) {
                int x0 = gx * f.width / gw, x1 = std::max(x0 + 1, (gx + 1) * f.width / gw);
                row[size_t(half * gw + gx)] = quadrant(f, rgb, unlit, x0, y0, x1, y1);
            }
        }
        for (int cx = 0; cx < width; ++cx) {
            uint32_t q[4] = {row[size_t(2 * cx)], row[size_t(2 * cx + 1)], row[size_t(gw + 2 * cx)],
                             row[size_t(gw + 2 * cx + 1)]};
            (*out)[size_t(cy) * width + cx] = encode(q, colors);
        }
    }
}

void send_changed_cells(const std::vector<Cell>& next, const TerminalFit& fit, std::vector<Cell>* shown, Pen* pen,
                        std::string* out) {
    shown->resize(next.size(), UnknownCell);
    for (int cy = 0; cy < fit.height; ++cy) {
        bool placed = false;
        for (int cx = 0; cx < fit.width; ++cx) {
            size_t i = size_t(cy) * fit.width + cx;
            const Cell& c = next[i];
            if (c == (*shown)[i]) {
                placed = false;
                continue;
            }
            (*shown)[i] = c;
            if (!placed) move_to(out, fit.top + cy, fit.left + cx);
            placed = true;
            if (c.fg >= 0) pen->colour(out, true, c.fg);
            pen->colour(out, false, c.bg);
            append_utf8(out, c.symbol);
        }
    }
}

}  // namespace monitor
