// terminal_screen.cpp: a small terminal for the terminal view's tests.
#include "terminal_screen.h"

#include <algorithm>
#include <cstdlib>

namespace monitor_test {

// Expects n from 0 to 255. The result is 0xRRGGBB and never negative, so it can't be taken for the
// -1 of a default colour.
int64_t xterm_colour(int n) {
    static const int System[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                   0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (n < 16) return System[n];
    auto level = [](int i) { return i ? 55 + 40 * i : 0; };
    // 196 is 180 into the cube: steps 5, 0, 0, so 0xff0000.
    if (n < 232) return level((n - 16) / 36) << 16 | level((n - 16) / 6 % 6) << 8 | level((n - 16) % 6);
    int g = 8 + 10 * (n - 232);
    return g << 16 | g << 8 | g;
}

// Applies the codes left to right to pen_, which keeps its state between calls; codes not handled
// here change nothing.
void Screen::sgr(const std::vector<int>& p) {
    for (size_t k = 0; k < p.size(); ++k) {
        int v = p[k];
        if (v == 0) pen_ = Shown{};
        if (v == 39) pen_.fg = -1;
        if (v == 49) pen_.bg = -1;
        if (v >= 30 && v <= 37) pen_.fg = xterm_colour(v - 30);
        if (v >= 40 && v <= 47) pen_.bg = xterm_colour(v - 40);
        if (v >= 90 && v <= 97) pen_.fg = xterm_colour(v - 90 + 8);
        if (v >= 100 && v <= 107) pen_.bg = xterm_colour(v - 100 + 8);
        // k skips the colour's arguments so that they aren't read as codes: in 48;2;255;255;0 the
        // last 0 would otherwise reset the pen.
        if ((v == 38 || v == 48) && k + 1 < p.size()) {
            int64_t& c = v == 38 ? pen_.fg : pen_.bg;
            if (p[k + 1] == 2 && k + 4 < p.size()) c = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4], k += 4;
            else if (p[k + 1] == 5 && k + 2 < p.size()) c = xterm_colour(p[k + 2]), k += 2;
        }
    }
}

// Cursor and pen carry over from call to call, but a sequence must be whole within one call.
void Screen::feed(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t end = s.find_first_of("mHJ", i + 2);
            if (end == std::string::npos) return;
            std::vector<int> p;
            // atoi stops at the separator, and an empty parameter reads as 0.
            for (size_t at = i + 2; at < end; at = s.find_first_of(";mHJ", at) + 1) p.push_back(atoi(&s[at]));
            // A bare ESC[m is a reset, while sgr does nothing with an empty list.
            if (s[end] == 'm') sgr(p.empty() ? std::vector<int>{0} : p);
            // Positions count from 1 and default to 1: 5;9H is row 4, column 8.
            if (s[end] == 'H') row_ = (p.size() > 0 ? p[0] : 1) - 1, col_ = (p.size() > 1 ? p[1] : 1) - 1;
            if (s[end] == 'J')
                for (Shown& c : cells_) c = Shown{-1, pen_.bg, false};
            i = end;
        } else if (s[i] == '\n') {  // as a capture ends a row
            ++row_, col_ = 0;
        } else if ((s[i] & 0xc0) != 0x80) {  // one cell per character
            // Characters outside the grid are dropped but still advance the column; nothing wraps.
            if (row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_) {
                Shown c = pen_;
                c.symbol = s[i] != ' ';
                cells_[size_t(row_) * cols_ + col_] = c;
            }
            ++col_;
        }
    }
}

std::vector<int> lit_values(const std::vector<Shown>& cells) {
    // A default colour (-1) counts as dark.
    auto brightest = [](int64_t c) { return c < 0 ? 0 : int(std::max({c >> 16 & 255, c >> 8 & 255, c & 255})); };
    std::vector<int> out;
    for (const Shown& c : cells) {
        int v = std::max(brightest(c.bg), c.symbol ? brightest(c.fg) : 0);
        if (v > 0) out.push_back(v);
    }
    return out;
}

}  // namespace monitor_test
