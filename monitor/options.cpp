// options.cpp: korvalin-pc's command line.
#include "options.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "device_linux.h"
#include "help.h"

namespace monitor {
namespace {

// --start-at and --end-at as frames of the run of `o.program`.
bool parse_clip(const Options& o, show::Clip* clip, std::string* error) {
    // WHEN is read relative to the program's run, so o.program must already be settled when this
    // is called.
    int32_t run = show::program_of_file(o.program);
    std::string why;
    // An option that was not given is empty and skipped, which leaves that end of the clip at its
    // default. The order check comes last and so compares two bounds that are both settled.
    if (!o.start_at.empty() && !show::parse_when(o.start_at, run, show::Edge::start, &clip->first, &why))
        *error = "korvalin-pc: --start-at " + quoted(o.start_at) + ": " + why;
    else if (!o.end_at.empty() && !show::parse_when(o.end_at, run, show::Edge::end, &clip->last, &why))
        *error = "korvalin-pc: --end-at " + quoted(o.end_at) + ": " + why;
    else if (clip->last < clip->first)
        *error = "korvalin-pc: --end-at " + quoted(o.end_at) + " comes before --start-at " + quoted(o.start_at);
    else return true;
    return false;
}

// One word of the command line being read: the option's name without its
// "=value", that value if any, and where the next word is.
struct Reading {
    int argc;
    char** argv;
    // Index in argv of the word being read. value() moves it onto a value taken from the next
    // word, so the parse loop's own step then passes over that value.
    int i;
    Options* out;
    std::string* error;
    bool* exit_now;
    std::string name;
    // Kept apart from the text because "--frames=" does carry a value, an empty one, and must not
    // swallow the next word instead.
    bool has_inline = false;
    std::string inline_value;

    // The option's value: after its '=', else the next word.
    bool value(std::string* v) {
        // The next word is taken whatever it looks like: in "--record --speed" the file is named
        // "--speed".
        if (has_inline) *v = inline_value;
        else if (i + 1 < argc) *v = argv[++i];
        else return fail(name + " needs a value");
        return true;
    }
    // The result is always false, so a handler can report and give up in one return statement.
    bool fail(const std::string& why) {
        *error = "korvalin-pc: " + why;
        return false;
    }
    // "--name=value" is "--name value".
    void split() {
        // "--video-size=1280x800" has its first '=' at 12, giving the name "--video-size" and the
        // value "1280x800". Later '=' signs stay in the value. A word without the leading "--",
        // such as a program called "a=b", is left whole, and so is "--=x", whose name would be
        // empty.
        name = argv[i];
        size_t eq = name.find('=');
        has_inline = name.rfind("--", 0) == 0 && eq != std::string::npos && eq > 2;
        if (has_inline) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
    }
};

// The value as one of `names`, or a message listing them.
template <typename T>
bool choose(Reading& r, T* to, std::initializer_list<std::pair<const char*, T>> names) {
    // The list for the message is built during the search and is complete only if nothing matched.
    std::string v;
    if (!r.value(&v)) return false;
    std::string listed;
    size_t k = 0;
    for (const auto& [name, kind] : names) {
        if (v == name) {
            *to = kind;
            return true;
        }
        // The separator depends on the position: four names read "auto, window, terminal or none",
        // two read "blocks or crt".
        listed += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + std::string(name);
        ++k;
    }
    return r.fail(r.name + " takes " + listed + ", not " + quoted(v));
}

// A value that may not be empty, saying what it names when it is.
bool nonempty(Reading& r, std::string* to, const char* what) {
    if (!r.value(to)) return false;
    if (to->empty()) return r.fail(r.name + " needs " + what);
    return true;
}

// --help and --version: the text to print, and nothing to run.
bool say(Reading& r, const std::string& text) {
    *r.error = text;
    *r.exit_now = true;
    // True, because this is no error: parse_options tells the case apart by *exit_now, with the
    // text travelling in *error.
    return true;
}
bool say_help(Reading& r) { return say(r, help_text()); }
bool say_version(Reading& r) { return say(r, "korvalin-pc " KORVALIN_VERSION "\n"); }

// Returns true so that it can end a handler or follow another check with &&.
bool set(bool* flag) {
    *flag = true;
    return true;
}
bool fullscreen(Reading& r) { return set(&r.out->fullscreen); }
bool virtual_time(Reading& r) { return set(&r.out->virtual_time); }

bool display(Reading& r) {
    using enum DisplayKind;
    return choose(r, &r.out->display,
                  {{"auto", automatic}, {"window", window}, {"terminal", terminal}, {"none", none}});
}

bool scale(Reading& r) {
    std::string v;
    if (!r.value(&v)) return false;
    if (!device::scale_named(v.c_str(), &r.out->scale))
        return r.fail("--scale takes sharp, integer, stretch or crt, not " + quoted(v));
    return true;
}

bool terminal_mode(Reading& r) {
    using enum TerminalMode;
    return choose(r, &r.out->terminal_mode,
                  {{"auto", automatic}, {"symbols", symbols}, {"sixel", sixel}, {"kitty", kitty}, {"iterm2", iterm2}});
}

bool colors(Reading& r) {
    using enum TerminalColors;
    return choose(
        r, &r.out->terminal_colors,
        {{"auto", automatic}, {"truecolor", truecolor}, {"256", indexed256}, {"16", indexed16}, {"8", indexed8}});
}

bool screenshots(Reading& r) { return r.value(&r.out->screenshot_dir); }

bool record(Reading& r) {
    // An empty string can stand for "not given yet" because nonempty() refuses an empty file name.
    if (!r.out->record.empty()) return r.fail("--record is given twice; one recording a run");
    return nonempty(r, &r.out->record, "a file") && set(&r.out->virtual_time);
}

bool video_size(Reading& r) {
    std::string v;
    if (!r.value(&v)) return false;
    if (!parse_video_size(v, &r.out->video_width, &r.out->video_height))
        return r.fail("--video-size takes whole multiples of 320 across and 200 down, up to " +
                      std::to_string(MaxVideoWidth) + "x" + std::to_string(MaxVideoHeight) +
                      ", such as 1280x800 or 1600x1200 (square pixels), not " + quoted(v));
    // 1280x800 is also the default, so the numbers alone could not tell check_together that the
    // option was used.
    return set(&r.out->video_size_given);
}

bool video_look(Reading& r) {
    return choose(r, &r.out->video_crt, {{"blocks", false}, {"crt", true}}) && set(&r.out->video_look_given);
}

bool frames(Reading& r) { return nonempty(r, &r.out->frames_dir, "a directory") && set(&r.out->virtual_time); }

// Kept as text for now: PROGRAM comes after the options, and the meaning of WHEN depends on it.
// parse_clip turns it into frames at the end.
bool start_at(Reading& r) { return nonempty(r, &r.out->start_at, "a WHEN"); }
bool end_at(Reading& r) { return nonempty(r, &r.out->end_at, "a WHEN"); }

bool speed(Reading& r) {
    std::string v;
    if (!r.value(&v)) return false;
    if (!show::parse_speed(v, &r.out->speed)) return r.fail("--speed takes 1/8, 1/4, 1/2, 1, 2 or 4, not " + quoted(v));
    return true;
}

// One option: its exact spelling, whether "=value" may be attached, and the handler that stores
// it. A handler that takes a value must fetch it through Reading::value, or the value would be
// read as the next option.
struct OptionRow {
    const char* name;
    bool takes_value;
    bool (*read)(Reading&);
};

const OptionRow Rows[] = {
    {"--help", false, say_help},
    {"-h", false, say_help},
    {"--version", false, say_version},
    {"--display", true, display},
    {"--scale", true, scale},
    {"--terminal-mode", true, terminal_mode},
    {"--colors", true, colors},
    {"--fullscreen", false, fullscreen},
    {"--screenshots", true, screenshots},
    {"--record", true, record},
    {"--video-size", true, video_size},
    {"--video-look", true, video_look},
    {"--frames", true, frames},
    {"--start-at", true, start_at},
    {"--end-at", true, end_at},
    {"--speed", true, speed},
    {"--virtual-time", false, virtual_time},
};

// Null means only that the word is in no row; the caller decides whether it is a mistyped option
// or PROGRAM.
const OptionRow* row_named(const std::string& name) {
    for (const OptionRow& row : Rows)
        if (name == row.name) return &row;
    return nullptr;
}

// Options that only make sense together.
bool check_together(const Options& o, std::string* error) {
    if (o.video_size_given && o.record.empty()) {
        *error = "korvalin-pc: --video-size sizes a recording; give --record FILE.mp4 too";
        return false;
    }
    // The size test keeps the pointer arithmetic inside the string and asks for something before
    // the extension, so ".mov" alone does not count. Case is ignored: "A.MOV" is caught too.
    if (o.video_size_given && o.record.size() > 4 && strcasecmp(o.record.c_str() + o.record.size() - 4, ".mov") == 0) {
        *error = "korvalin-pc: --video-size sizes a .mp4; a .mov keeps the screen's own 320x200";
        return false;
    }
    // Also false when there is no --record at all, so the one test below covers both mistakes.
    bool mp4 = o.record.size() > 4 && strcasecmp(o.record.c_str() + o.record.size() - 4, ".mp4") == 0;
    if (o.video_look_given && !mp4) {
        *error = "korvalin-pc: --video-look is the look of a .mp4; give --record FILE.mp4 too";
        return false;
    }
    return true;
}

// PROGRAM and its ARGS from argv[i] on, else the KORVALIN beside us.
void take_program(int argc, char** argv, int i, Options* out) {
    // Everything after PROGRAM is passed on unread, even words that look like our own options.
    if (i < argc) {
        out->program = argv[i++];
        out->program_given = true;
        for (; i < argc; ++i) out->args.push_back(argv[i]);
    } else {
        // When no path can be found beside us, the bare name is used.
        out->program = device::beside_self("KORVALIN");
        if (out->program.empty()) out->program = "KORVALIN";
    }
}

}  // namespace

bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now) {
    *exit_now = false;
    Reading r{argc, argv, 1, out, error, exit_now};
    // Stops at the first word that is no option, at "--", or at the end, leaving r.i on PROGRAM or
    // at argc.
    for (; r.i < argc; ++r.i) {
        r.split();
        if (r.name == "--") {
            // The break skips the loop's own step, so "--" has to be passed here. What follows is
            // PROGRAM even if it starts with '-'.
            ++r.i;
            break;
        }
        const OptionRow* row = row_named(r.name);
        // A single "-" is not taken for an option and becomes PROGRAM.
        if (row == nullptr && r.name.size() > 1 && r.name[0] == '-')
            return r.fail("unknown option " + quoted(argv[r.i]) + " (try --help)");
        if (row == nullptr) break;
        // A flag given a value is refused.
        if (!row->takes_value && r.has_inline) return r.fail(r.name + " takes no value");
        if (!row->read(r)) return false;
        // Leaves before the checks below, so --help works beside options that would not fit
        // together. A mistake in an earlier word is still reported first.
        if (*exit_now) return true;
    }
    // Done once all options are read, so their order on the command line does not matter.
    if (!check_together(*out, error)) return false;
    take_program(argc, argv, r.i, out);
    return parse_clip(*out, &out->clip, error);
}

bool parse_video_size(const std::string& text, int* width, int* height) {
    // Plain decimal digits only, and no more of them than the limit has.
    auto number = [](const std::string& digits, int most, int* out) {
        // At most five digits keep n at 99999 or less, so the sum cannot overflow an int.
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
    // The order matters: w and h are only read once both numbers have parsed. 1280x800 passes;
    // 1920x1080 fails, as 1080 % 200 is 80. A second 'x' fails as a non-digit in the height. On
    // failure *width and *height keep their values.
    if (x == std::string::npos || !number(text.substr(0, x), MaxVideoWidth, &w) ||
        !number(text.substr(x + 1), MaxVideoHeight, &h) || w % 320 != 0 || h % 200 != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace monitor
