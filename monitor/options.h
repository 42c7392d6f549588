// options.h: korvalin-pc's command line.
#pragma once

#include <string>
#include <vector>

namespace monitor {

enum class DisplayKind { automatic, window, none };

struct Options {
    DisplayKind display = DisplayKind::automatic;
    std::string frames_dir;        // --frames: every frame as a PNG
    bool virtual_time = false;     // --virtual-time, implied by --frames
    std::string program;           // what to run; the KORVALIN beside us by default
    std::vector<std::string> args; // passed on to the program
};

// Parses argv; on a bad command line returns false with one line in *error.
// Sets *exit_now (with the text to print in *error) for --help and --version.
bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now);

}  // namespace monitor
