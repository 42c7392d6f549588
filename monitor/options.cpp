// options.cpp: korvalin-pc's command line.
#include "options.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands.h"
#include "device_linux.h"

namespace monitor {
namespace {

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
                          "                        look of a VGA monitor (--scale crt's; best at 1600x1200)\n"                          "  --virtual-time        run in virtual time, as fast as possible\n"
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
    std::string out = "The show's programs, and a word for each in a WHEN:\n";
    for (uint32_t p = 0; p < show::ProgramCount; ++p) {
        std::string line = "  " + show::title(p);
        if (show::Programs[p].word) line += std::string(32 - line.size(), ' ') + show::Programs[p].word;
        out += line + "\n";
    }
    return out + "\n";
}

// --start-at and --end-at as frames of the run of `o.program`.
bool parse_clip(const Options& o, show::Clip* clip, std::string* error) {
    int32_t run = show::program_of_file(o.program);
    std::string why;
    if (!o.start_at.empty() && !show::parse_when(o.start_at, run, show::Edge::start, &clip->first, &why))
        *error = "korvalin-pc: --start-at " + quoted(o.start_at) + ": " + why;
    else if (!o.end_at.empty() && !show::parse_when(o.end_at, run, show::Edge::end, &clip->last, &why))
        *error = "korvalin-pc: --end-at " + quoted(o.end_at) + ": " + why;
    else if (clip->last < clip->first)
        *error = "korvalin-pc: --end-at " + quoted(o.end_at) + " comes before --start-at " + quoted(o.start_at);
    else return true;
    return false;
}

}  // namespace

bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now) {
    *exit_now = false;
    int i = 1;
    // "--name=value" is "--name value"; a flag given a value is refused.
    bool has_inline = false, took_value = false;
    std::string inline_value;
    auto value = [&](const char* opt, std::string* v) {
        took_value = true;
        if (has_inline) *v = inline_value;
        else if (i + 1 < argc) *v = argv[++i];
        else {
            *error = std::string("korvalin-pc: ") + opt + " needs a value";
            return false;
        }
        return true;
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        size_t eq = a.find('=');
        has_inline = a.rfind("--", 0) == 0 && eq != std::string::npos && eq > 2;
        took_value = false;
        if (has_inline) {
            inline_value = a.substr(eq + 1);
            a.resize(eq);
        }
        auto no_value = [&] {
            *error = "korvalin-pc: " + a + " takes no value";
            return false;
        };
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--help" || a == "-h") {
            if (has_inline) return no_value();
            *error = std::string(Usage) + programs_help() + keys_help();
            *exit_now = true;
            return true;
        } else if (a == "--version") {
            if (has_inline) return no_value();
            *error = "korvalin-pc " KORVALIN_VERSION "\n";
            *exit_now = true;
            return true;
        } else if (a == "--display") {
            if (!value("--display", &v)) return false;
            if (v == "auto") out->display = DisplayKind::automatic;
            else if (v == "window") out->display = DisplayKind::window;
            else if (v == "terminal") out->display = DisplayKind::terminal;
            else if (v == "none") out->display = DisplayKind::none;
            else {
                *error = "korvalin-pc: --display takes auto, window, terminal or none, not " + quoted(v);
                return false;
            }
        } else if (a == "--scale") {
            if (!value("--scale", &v)) return false;
            if (!device::scale_named(v.c_str(), &out->scale)) {
                *error = "korvalin-pc: --scale takes sharp, integer, stretch or crt, not " + quoted(v);
                return false;
            }
        } else if (a == "--terminal-mode") {
            if (!value("--terminal-mode", &v)) return false;
            if (v == "auto") out->terminal_mode = TerminalMode::automatic;
            else if (v == "symbols") out->terminal_mode = TerminalMode::symbols;
            else if (v == "sixel") out->terminal_mode = TerminalMode::sixel;
            else if (v == "kitty") out->terminal_mode = TerminalMode::kitty;
            else if (v == "iterm2") out->terminal_mode = TerminalMode::iterm2;
            else {
                *error = "korvalin-pc: --terminal-mode takes auto, symbols, sixel, kitty or iterm2, not " + quoted(v);
                return false;
            }
        } else if (a == "--colors") {
            if (!value("--colors", &v)) return false;
            if (v == "auto") out->terminal_colors = TerminalColors::automatic;
            else if (v == "truecolor") out->terminal_colors = TerminalColors::truecolor;
            else if (v == "256") out->terminal_colors = TerminalColors::indexed256;
            else if (v == "16") out->terminal_colors = TerminalColors::indexed16;
            else if (v == "8") out->terminal_colors = TerminalColors::indexed8;
            else {
                *error = "korvalin-pc: --colors takes auto, truecolor, 256, 16 or 8, not " + quoted(v);
                return false;
            }
        } else if (a == "--fullscreen") {
            out->fullscreen = true;
        } else if (a == "--screenshots") {
            if (!value("--screenshots", &out->screenshot_dir)) return false;
        } else if (a == "--record") {
            if (!out->record.empty()) {
                *error = "korvalin-pc: --record is given twice; one recording a run";
                return false;
            }
            if (!value("--record", &out->record)) return false;
            if (out->record.empty()) {
                *error = "korvalin-pc: --record needs a file";
                return false;
            }
            out->virtual_time = true;
        } else if (a == "--video-size") {
            if (!value("--video-size", &v)) return false;
            if (!parse_video_size(v, &out->video_width, &out->video_height)) {
                *error = "korvalin-pc: --video-size takes whole multiples of 320 across and 200 down, up to " +
                         std::to_string(MaxVideoWidth) + "x" + std::to_string(MaxVideoHeight) +
                         ", such as 1280x800 or 1600x1200 (square pixels), not " + quoted(v);
                return false;
            }
            out->video_size_given = true;
        } else if (a == "--video-look") {
            if (!value("--video-look", &v)) return false;
            if (v != "blocks" && v != "crt") {
                *error = "korvalin-pc: --video-look takes blocks or crt, not " + quoted(v);
                return false;
            }
            out->video_crt = v == "crt";
            out->video_look_given = true;
        } else if (a == "--frames") {
            if (!value("--frames", &out->frames_dir)) return false;
            if (out->frames_dir.empty()) {
                *error = "korvalin-pc: --frames needs a directory";
                return false;
            }
            out->virtual_time = true;
        } else if (a == "--start-at" || a == "--end-at") {
            std::string* when = a == "--start-at" ? &out->start_at : &out->end_at;
            if (!value(a.c_str(), when)) return false;
            if (when->empty()) {
                *error = "korvalin-pc: " + a + " needs a WHEN";
                return false;
            }
        } else if (a == "--speed") {
            if (!value("--speed", &v)) return false;
            if (!show::parse_speed(v, &out->speed)) {
                *error = "korvalin-pc: --speed takes 1/8, 1/4, 1/2, 1, 2 or 4, not " + quoted(v);
                return false;
            }
        } else if (a == "--virtual-time") {
            out->virtual_time = true;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "korvalin-pc: unknown option " + quoted(argv[i]) + " (try --help)";
            return false;
        } else {
            break;
        }
        if (has_inline && !took_value) return no_value();
    }
    if (out->video_size_given && out->record.empty()) {
        *error = "korvalin-pc: --video-size sizes a recording; give --record FILE.mp4 too";
        return false;
    }
    if (out->video_size_given && out->record.size() > 4 &&
        strcasecmp(out->record.c_str() + out->record.size() - 4, ".mov") == 0) {
        *error = "korvalin-pc: --video-size sizes a .mp4; a .mov keeps the screen's own 320x200";
        return false;
    }
    bool mp4 = out->record.size() > 4 && strcasecmp(out->record.c_str() + out->record.size() - 4, ".mp4") == 0;
    if (out->video_look_given && !mp4) {
        *error = "korvalin-pc: --video-look is the look of a .mp4; give --record FILE.mp4 too";
        return false;
    }
    if (i < argc) {
        out->program = argv[i++];
        out->program_given = true;
        for (; i < argc; ++i) out->args.push_back(argv[i]);
    } else {
        out->program = device::beside_self("KORVALIN");
        if (out->program.empty()) out->program = "KORVALIN";
    }
    return parse_clip(*out, &out->clip, error);
}

bool parse_video_size(const std::string& text, int* width, int* height) {
    // Plain decimal digits only, and no more of them than the limit has.
    auto number = [](const std::string& digits, int most, int* out) {
        if (digits.empty() || digits.size() > 5) return false;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        *out = n;
        return n > 0 && n <= most;
    };
    size_t x = text.find('x');
    int w, h;
    if (x == std::string::npos || !number(text.substr(0, x), MaxVideoWidth, &w) ||
        !number(text.substr(x + 1), MaxVideoHeight, &h) || w % 320 != 0 || h % 200 != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace monitor
