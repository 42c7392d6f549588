// options.h: korvalin-pc's command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "placement.h"
#include "quoted.h"
#include "when.h"

namespace monitor {

enum class DisplayKind { automatic, window, terminal, none };

// How the window scales the screen into its 4:3 rectangle.
using device::Scale;

// How the terminal view draws, and with how many colours; automatic asks
// the terminal and chafa's database of terminals.
enum class TerminalMode { automatic, symbols, sixel, kitty, iterm2 };
enum class TerminalColors { automatic, truecolor, indexed256, indexed16, indexed8 };

struct Options {
    DisplayKind display = DisplayKind::automatic;
    Scale scale = Scale::sharp;
    bool fullscreen = false;
    TerminalMode terminal_mode = TerminalMode::automatic;
    TerminalColors terminal_colors = TerminalColors::automatic;
    std::string frames_dir;                      // --frames: every frame as a PNG
    std::string record;                          // --record: a video file, .mp4 or .mov
    int video_width = 1280, video_height = 800;  // --video-size (mp4): whole multiples of 320 and 200
    bool video_size_given = false;
    bool video_crt = false;  // --video-look crt (mp4): the CRT look, not whole blocks
    bool video_look_given = false;
    std::string screenshot_dir = ".";  // where F12 saves
    bool virtual_time = false;         // --virtual-time, implied by --frames and --record
    std::string program;               // what to run; the KORVALIN beside us by default
    bool program_given = false;        // PROGRAM on the command line, not the default
    std::vector<std::string> args;     // passed on to the program
    std::string start_at, end_at;      // --start-at, --end-at: WHEN, as given
    show::Clip clip;                   // what they mean in the run of `program`
    show::Speed speed;                 // --speed
};

// Parses argv; on a bad command line returns false with one line in *error.
// Sets *exit_now (with the text to print in *error) for --help and --version.
bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now);

// --video-size WxH: whole multiples of 320 and 200, up to 16 of each.
inline constexpr int MaxVideoWidth = 16 * 320, MaxVideoHeight = 16 * 200;
bool parse_video_size(const std::string& text, int* width, int* height);

using device::quoted;

}  // namespace monitor
