// terminal_sixel.cpp: sixel images with the DAC as the colour registers.
#include "terminal_sixel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "terminal_escapes.h"

namespace monitor {
namespace {

// One colour's row of a band: its six-pixel masks, run-length coded.
void band_row(const std::vector<uint8_t>& masks, std::string* out) {
    int w = int(masks.size());
    for (int x = 0; x < w;) {
        int run = 1;
        while (x + run < w && masks[size_t(x + run)] == masks[size_t(x)]) ++run;
        // A mask is 0 to 63, which lands on the printable '?' to '~'.
        char ch = char(63 + masks[size_t(x)]);
        // A coded run takes at least three bytes, so it only pays from four on: "!4~" against
        // "~~~~".
        if (run > 3) {
            *out += '!';
            append_number(out, unsigned(run));
            *out += ch;
        } else {
            out->append(size_t(run), ch);
        }
        x += run;
    }
}

}  // namespace

void encode_sixel(const Frame& f, int width, int height, std::string* out) {
    std::vector<uint8_t> indices(size_t(width) * height);
    std::vector<uint8_t> masks(static_cast<size_t>(width));
    scale_indices(f, width, height, indices.data());
    *out += "\033P0;1;0q\"1;1;";
    append_number(out, unsigned(width));
    *out += ';';
    append_number(out, unsigned(height));
    for (int i = 0; i < 256; ++i) {  // the DAC's 0..63 as sixel's 0..100
        *out += '#';
        append_number(out, unsigned(i));
        *out += ";2";
        for (int c = 0; c < 3; ++c) {
            *out += ';';
            // Rounds to the nearest of v * 100 / 63: 63 gives 100, 32 gives 51.
            append_number(out, unsigned((f.dac[i][c] * 200 + 63) / 126));
        }
    }
    for (int band = 0; band < height; band += 6) {
        bool used[256] = {};
        // The last band may be short: at height 20 it starts at 18 and has 2 rows.
        int rows = std::min(6, height - band);
        const uint8_t* pixels = &indices[size_t(band) * width];
        // Finds the colours present first, so that the mask loops run for those alone.
        for (int i = 0; i < rows * width; ++i) used[pixels[i]] = true;
        bool first = true;
        for (int c = 0; c < 256; ++c) {
            if (!used[c]) continue;
            for (int x = 0; x < width; ++x) {
                uint8_t m = 0;
                // Bit 0 is the band's top row. A pixel has one index, so its bit is set in just
                // one colour's row, and the clear bits of the others leave it as it is.
                for (int r = 0; r < rows; ++r) m |= uint8_t(pixels[r * width + x] == c) << r;
                masks[size_t(x)] = m;
            }
            // Goes back to the band's left edge, so this colour is laid over the ones before; '-'
            // below moves on to the next band.
            if (!first) *out += '$';
            first = false;
            *out += '#';
            append_number(out, unsigned(c));
            band_row(masks, out);
        }
        *out += '-';
    }
    *out += "\033\\";
}

}  // namespace monitor
