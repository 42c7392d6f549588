// terminal_escapes.h: the bytes the terminal view speaks: numbers, UTF-8,
// cursor moves and colours in the form chosen.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace monitor {

void append_number(std::string* out, unsigned v);
void append_utf8(std::string* out, uint32_t c);
// Moves the cursor to `row`, `col`, from 0.
void move_to(std::string* out, int row, int col);

// The colours last set, so that each is said only when it changes. A raw
// colour is 0xRRGGBB in truecolor, else a palette index (quantise()).
class Pen {
public:
    explicit Pen(TerminalColors colors) : colors_(colors) {}
    void colour(std::string* out, bool fg, int32_t c);
    // Forgets the colours set: the next ones are said again.
    void forget() { fg_ = bg_ = -1; }
    // Back to the terminal's default colours, then the whole screen `c`.
    void clear_screen(std::string* out, int32_t c);

private:
    TerminalColors colors_;
    int32_t fg_ = -1, bg_ = -1;
};

}  // namespace monitor
