// commands.h: the user's commands, one row each: its keys in the window,
// the terminal and the page, its signal, and its help. The window, the
// terminal, --help, the README's key table and the page all read this
// table; nothing else names a key. Platform-neutral: the page's module
// compiles it too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

enum class Command : uint8_t {
    none,
    quit,        // end the show
    leave,       // leave full screen, or quit when not full screen
    pause,       // stop the show's clock, or start it again
    step,        // while paused: one retrace on
    next_part,   // end the part program on screen
    fullscreen,  // full screen on and off
    screenshot,  // save the screen as it is
    back,        // 5 s back
    forward,     // 5 s on
    back_step,   // one retrace back
    to_start,    // to the show's first frame
    slower,      // half the speed
    faster,      // twice the speed
};

enum class View : uint8_t { window, terminal, page };

// A signal that stands for a command, for scripts.
enum class Signal : uint8_t { none, usr1, usr2, rtmin };

struct CommandRow {
    Command command;
    const char* name;  // the page's word for it
    // Key names, up to three a view: the window's as SDL names keys
    // ("Alt+" before a key held with Alt), the terminal's ("q", "space",
    // "Ctrl+\\"), the page's as KeyboardEvent.key gives them ("Alt+" too).
    const char* window[3];
    const char* terminal[3];
    const char* page[3];
    Signal signal;
    bool repeats;      // a key held down goes on giving it
    const char* help;  // for --help and the README
};

std::span<const CommandRow> command_table();
const CommandRow* row_of(Command command);

// The command of a key named as the view names it, or none. A name with
// modifiers no row has ("Alt+Q") is also tried without them.
Command command_for_key(View view, std::string_view name);

// The keys as --help lists them, and as the README's table shows them.
std::string keys_help();
std::string keys_table();

}  // namespace monitor
