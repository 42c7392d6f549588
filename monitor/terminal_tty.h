// terminal_tty.h: the terminal itself: raw mode and its restore, writes
// that never hold the host up, keys read only when they are there, the
// size, and stopping (SIGTSTP) as a full-screen program does.
#pragma once

#include <cstddef>
#include <string>

namespace monitor {

// Opens the terminal on standard output (and input, when that is one):
// raw mode, its own screen, no cursor; the restore is armed for every way
// out. False with *error when standard output is no terminal.
bool take_terminal(std::string* error);

// Writes what the terminal takes within `ms`; returns how much that was.
// Safe in a signal handler.
size_t write_within(const char* data, size_t size, int ms);

// The frame being sent, from where it stands: the restore finishes it
// before it puts the terminal back, so no sequence is left cut.
void set_unsent(const char* data, size_t size);

// What the terminal sent since the last call (nothing while there is none:
// it never blocks, whatever mode someone else put the terminal in).
std::string read_terminal();

// The attribute query's answer, within 200 ms; "" without input.
std::string ask_attributes();

// The terminal's size in cells and pixels (80x24 where it says none).
void terminal_size(int* cols, int* rows, int* x_pixels, int* y_pixels);

// True once after the view was stopped and continued: everything is to be
// drawn again.
bool terminal_continued();

}  // namespace monitor
