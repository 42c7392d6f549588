// help.cpp: korvalin-pc --help: the options, the show's programs and the
// keys (from the command table).
#include "help.h"

#include "commands.h"
#include "when.h"

namespace monitor {
namespace {

// Builds the --help text from one fixed literal and two generated lists. The options, their values
// and their defaults are written by hand in the literal, so a change to an option needs a matching
// edit here. The programs are read from the show's tables and the keys come from keys_help, both
// afresh on each call, so those two lists follow their tables. The literal also names some keys
// itself (Alt+Enter, F11, F12, the brackets, the seek keys), and these do not change when a row of
// the command table does.
const char* const Usage = "usage: korvalin-pc [OPTIONS] [PROGRAM [ARGS...]]\n"
                          "Runs PROGRAM (default: the KORVALIN beside korvalin-pc) on a virtual VGA PC.\n"
                          "\n"
                          "  --display auto|window|terminal|none\n"
                          "                        where to show the screen (default auto: a window when a\n"
                          "                        display is reachable, else the terminal when standard\n"
                          "                        output is one, else nothing)\n"
                          "  --scale sharp|integer|stretch|crt\n"
                          "                        the window's scaling: whole blocks then one linear step\n"
                          "                        (default), whole blocks only, one linear step, or the\n"
                          "                        look of a VGA monitor: scanlines and an aperture grille\n"
                          "  --fullscreen          start the window full screen (Alt+Enter, F11 toggle)\n"
                          "  --terminal-mode auto|symbols|sixel|kitty|iterm2\n"
                          "                        how the terminal view draws: block symbols or an image\n"
                          "                        (default auto: what the terminal says it speaks)\n"
                          "  --colors auto|truecolor|256|16|8\n"
                          "                        the terminal view's colours (default auto: what the\n"
                          "                        terminal is known to show)\n"
                          "  --screenshots DIR     where F12 saves screenshots (default: .)\n"
                          "  --frames DIR          run in virtual time and write every frame as\n"
                          "                        DIR/000000.png, DIR/000001.png, ...\n"
                          "  --record FILE         run in virtual time and record a video: FILE.mp4\n"
                          "                        (H.264) or FILE.mov (lossless, palette frames)\n"
                          "  --video-size WxH      the .mp4's size: whole multiples of 320 across and\n"
                          "                        200 down, up to 5120x3200 (default 1280x800;\n"
                          "                        1600x1200 gives square pixels)\n"
                          "  --video-look blocks|crt\n"
                          "                        the .mp4's picture: whole blocks (default), or the\n"
                          "                        look of a VGA monitor (--scale crt's; best at 1600x1200)\n"
                          "  --virtual-time        run in virtual time, as fast as possible\n"
                          "  --start-at WHEN       start there: show time in seconds (57.1) or M:SS\n"
                          "                        (0:57.1), a frame (4000f), or a part (cube or\n"
                          "                        KORVALIN.005: its first frame); a clip's --frames keep\n"
                          "                        the show's numbers\n"
                          "  --end-at WHEN         end after that frame (a part: its last)\n"
                          "  --speed X             1/8, 1/4, 1/2, 1 (default), 2 or 4 times the show's\n"
                          "                        own speed; every frame stays, real time stretches\n"
                          "                        ([ and ] while watching). Seeking (the arrow keys,\n"
                          "                        ',' and Home) replays the show to its frame; it is\n"
                          "                        refused while recording\n"
                          "  --help, --version\n"
                          "Every option with a value also takes the form --option=VALUE.\n"
                          "\n";

// The show's programs with their names, and their words for a WHEN.
std::string programs_help() {
    // The heading says what the second column is for: a word printed there can be given to
    // --start-at or --end-at.
    std::string out = "The show's programs, and a word for each in a WHEN:\n";
    // One index serves both the title and the table row, so a program's word stands beside its own
    // title, in the table's order.
    for (uint32_t p = 0; p < show::ProgramCount; ++p) {
        std::string line = "  " + show::title(p);
        // The word starts at byte 32 of the line: a title of 25 bytes makes a line of 27 with its
        // indent, so 5 spaces follow. The subtraction is unsigned, so a program with a word needs
        // a title of at most 30 bytes, and fewer to leave a gap. Bytes are counted, not columns on
        // screen, so a character of several bytes in a title pulls the word left. A null word
        // leaves the title alone, without trailing spaces.
        if (show::Programs[p].word) line += std::string(32 - line.size(), ' ') + show::Programs[p].word;
        out += line + "\n";
    }
    // The extra newline leaves a blank line between the last program and the keys.
    return out + "\n";
}

}  // namespace

// The order is the order on screen. The literal and the list of programs each end with a blank
// line, so the three parts are joined without separators; a part added between them should end the
// same way.
std::string help_text() { return std::string(Usage) + programs_help() + keys_help(); }

}  // namespace monitor
