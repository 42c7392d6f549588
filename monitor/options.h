// options.h: korvalin-pc's command line.
#pragma once

#include <string>
#include <vector>

namespace monitor {

enum class DisplayKind { automatic, window, terminal, none };

// How the window scales the screen into its 4:3 rectangle.
enum class Scale { sharp, integer, stretch };

struct Options {
    DisplayKind display = DisplayKind::automatic;
    Scale scale = Scale::sharp;
    bool fullscreen = false;
    std::string frames_dir;            // --frames: every frame as a PNG
    std::string record;                // --record: a video file, .mp4 or .mov
    int video_scale = 4;               // --video-size: 320x200 times this (mp4)
    std::string screenshot_dir = ".";  // where F12 saves
    bool virtual_time = false;         // --virtual-time, implied by --frames and --record
    std::string program;               // what to run; the KORVALIN beside us by default
    std::vector<std::string> args;     // passed on to the program
};

// Parses argv; on a bad command line returns false with one line in *error.
// Sets *exit_now (with the text to print in *error) for --help and --version.
bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now);

}  // namespace monitor
