// terminal_detect.h: what the terminal speaks, from libchafa's database of
// terminals, the environment and the terminal's answer to the attribute
// query.
#pragma once

#include <chafa.h>
#include <functional>
#include <string>

#include "options.h"

namespace monitor {

struct TerminalSpeech {
    ChafaTermInfo* info = nullptr;  // the caller's to unref
    TerminalMode mode = TerminalMode::symbols;
    TerminalColors colors = TerminalColors::truecolor;
};

// A 4 among the attributes of the answer to "\033[c" means sixel.
bool answer_speaks_sixel(const std::string& answer);

// The form and colours asked for in `options`, or where they say auto,
// what the terminal of `env` is known or `ask_attributes()` says it speaks.
// What the database lacks for the form comes from a terminal in it that
// speaks it.
TerminalSpeech detect_terminal(const Options& options, char** env, const std::function<std::string()>& ask_attributes);

}  // namespace monitor
