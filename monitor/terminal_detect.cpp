// terminal_detect.cpp: choosing the terminal view's form and colours.
#include "terminal_detect.h"

#include <cstdlib>
#include <cstring>

namespace monitor {

// Settles how the terminal view draws: the picture's form first, then its colours. An option that
// names either is taken as it is; otherwise the terminal database's entry for the environment
// decides, helped by the terminal's own answer about sixel and by COLORTERM. The result carries
// the database entry, which the caller must release.
bool answer_speaks_sixel(const std::string& answer) {
    size_t start = answer.find("\033[?");
    if (start == std::string::npos) return false;
    size_t end = answer.find('c', start);
    if (end == std::string::npos) return false;
    // Semicolons at both ends let the first and last parameters match whole: "62;4" becomes
    // ";62;4;" and holds ";4;", while "64" does not.
    std::string list = ";" + answer.substr(start + 3, end - start - 3) + ";";
    return list.find(";4;") != std::string::npos;
}

TerminalSpeech detect_terminal(const Options& options, char** env, const std::function<std::string()>& ask_attributes) {
    TerminalSpeech s;
    s.info = chafa_term_db_detect(chafa_term_db_get_default(), env);
    auto has = [&](ChafaTermSeq seq) { return chafa_term_info_have_seq(s.info, seq) != 0; };
    s.mode = options.terminal_mode;
    // The order is the preference. The terminal is asked only when the mode is automatic and kitty
    // images are not known, since asking means waiting on its reply.
    if (s.mode == TerminalMode::automatic)
        s.mode = has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)                      ? TerminalMode::kitty
                 : answer_speaks_sixel(ask_attributes()) || has(CHAFA_TERM_SEQ_BEGIN_SIXELS) ? TerminalMode::sixel
                 : has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)                                ? TerminalMode::iterm2
                                                                                         : TerminalMode::symbols;
    // A mode chosen by option or by the terminal's answer may lack its sequences in the entry
    // found; they are filled in from a terminal known to have them.
    if (s.mode != TerminalMode::symbols) {
        char* speaker[2] = {const_cast<char*>(s.mode == TerminalMode::sixel   ? "TERM=mlterm"
                                              : s.mode == TerminalMode::kitty ? "TERM=xterm-kitty"
                                                                              : "TERM_PROGRAM=iTerm.app"),
                            nullptr};
        ChafaTermInfo* source = chafa_term_db_detect(chafa_term_db_get_default(), speaker);
        chafa_term_info_supplement(s.info, source);
        chafa_term_info_unref(source);
    }
    s.colors = options.terminal_colors;
    if (s.colors == TerminalColors::automatic) {
        const char* colorterm = getenv("COLORTERM");
        bool direct = colorterm && (!strcmp(colorterm, "truecolor") || !strcmp(colorterm, "24bit"));
        // Richest first: the first kind found wins, and 8 colours are left when none is.
        s.colors = direct || has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) ? TerminalColors::truecolor
                   : has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)            ? TerminalColors::indexed256
                   : has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)             ? TerminalColors::indexed16
                                                                       : TerminalColors::indexed8;
    }
    return s;
}

}  // namespace monitor
