// terminal_escapes.cpp: numbers, UTF-8, cursor moves and colours as bytes.
#include "terminal_escapes.h"

namespace monitor {

// Appends each piece of output to the caller's string and sends nothing itself. Cursor moves and
// colours both spell their numbers with append_number(). Pen skips a colour it remembers as set,
// so its memory has to match the terminal.
void append_number(std::string* out, unsigned v) {
    char digits[12];
    int n = 0;
    // Lowest digit first, turned round below; the test comes last so that 0 still gives one digit.
    do digits[n++] = char('0' + v % 10);
    while ((v /= 10) > 0);
    while (n > 0) out->push_back(digits[--n]);
}

void append_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xc0 | c >> 6));
        out->push_back(char(0x80 | (c & 63)));
    } else {
        // Enough up to U+FFFF: 0x2580 becomes e2 96 80.
        out->push_back(char(0xe0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 63)));
        out->push_back(char(0x80 | (c & 63)));
    }
}

void move_to(std::string* out, int row, int col) {
    *out += "\033[";
    append_number(out, unsigned(row + 1));
    *out += ';';
    append_number(out, unsigned(col + 1));
    *out += 'H';
}

void Pen::colour(std::string* out, bool fg, int32_t c) {
    int32_t& current = fg ? fg_ : bg_;
    if (current == c) return;
    current = c;
    *out += "\033[";
    if (colors_ == TerminalColors::truecolor) {
        *out += fg ? "38;2;" : "48;2;";
        append_number(out, unsigned(c >> 16 & 255));
        *out += ';';
        append_number(out, unsigned(c >> 8 & 255));
        *out += ';';
        append_number(out, unsigned(c & 255));
    } else if (colors_ == TerminalColors::indexed256) {
        *out += fg ? "38;5;" : "48;5;";
        append_number(out, unsigned(c & 255));
    } else {
        // Indices 0 to 7 give 30 to 37, 8 to 15 give 90 to 97, backgrounds 10 more: foreground 9
        // is 91.
        append_number(out, unsigned((c & 15) < 8 ? (fg ? 30 : 40) + (c & 7) : (fg ? 90 : 100) + (c & 7)));
    }
    *out += 'm';
}

void Pen::clear_screen(std::string* out, int32_t c) {
    // The reset drops the terminal's colours; were `c` still remembered, colour() would skip it
    // before the erase.
    forget();
    *out += "\033[0m";
    colour(out, false, c);
    *out += "\033[2J";
}

}  // namespace monitor
