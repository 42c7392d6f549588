// commands.cpp: the command table, and the keys' help made from it.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace monitor {
namespace {

// clang-format off
constexpr CommandRow Table[] = {
    {Command::quit,       "quit",       {"Q"},                 {"q", "Ctrl+\\", "Ctrl+C"}, {"q"}, Signal::none,  false,
     "quit, as closing the window does (the page: leave full screen)"},
    {Command::leave,      "leave",      {"Escape"},            {"Escape"},                 {"Escape"}, Signal::none, false,
     "leave full screen, or quit when not full screen"},
    {Command::pause,      "pause",      {"Space"},             {"space"},                  {" "}, Signal::usr1,  false,
     "pause and resume: the show's clock stops, every program waits, nothing is lost"},
    {Command::step,       "step",       {".", "Keypad ."},     {"."},                      {"."}, Signal::usr2,  true,
     "while paused: one retrace on (held down, it steps on)"},
    {Command::next_part,  "next_part",  {"N"},                 {"n"},                      {"n"}, Signal::rtmin, false,
     "end the part on screen; the show goes on with the next (a part run on its own: "
     "the show ends, status 0; the launcher between its parts is never ended)"},
    {Command::fullscreen, "fullscreen", {"F11", "Alt+Return", "Alt+Keypad Enter"}, {}, {"F11", "Alt+Enter"}, Signal::none,
     false, "full screen on and off; --fullscreen starts so"},
    {Command::screenshot, "screenshot", {"F12"},               {},                         {"F12"}, Signal::none, false,
     "screenshot into the --screenshots directory (the page: two downloads)"},
    {Command::back,       "back",       {"Left"},              {"Left"},                   {"ArrowLeft"}, Signal::none, true,
     "5 s back: the show replays to that frame (not while recording)"},
    {Command::forward,    "forward",    {"Right"},             {"Right"},                  {"ArrowRight"}, Signal::none, true,
     "5 s on, at most to the last frame"},
    {Command::back_step,  "back_step",  {","},                 {","},                      {","}, Signal::none, true,
     "one retrace back, also while paused (the mirror of .)"},
    {Command::to_start,   "to_start",   {"Home"},              {"Home"},                   {"Home"}, Signal::none, false,
     "to the show's first frame; a paused show stays paused"},
    {Command::slower,     "slower",     {"["},                 {"["},                      {"["}, Signal::none, false,
     "half the speed, down to 1/8x (--speed sets it at the start)"},
    {Command::faster,     "faster",     {"]"},                 {"]"},                      {"]"}, Signal::none, false,
     "twice the speed, up to 4x"},
};
// clang-format on

std::span<const char* const> keys_of(const CommandRow& row, View view) {
    // The same command has its own key names in each view, so a name is only meaningful together
    // with the view it came from.
    const char* const* keys = view == View::window ? row.window : view == View::terminal ? row.terminal : row.page;
    // A row with fewer than three keys ends at its first null. The count is tested first, since a
    // full row such as quit's terminal keys need not have a null after it.
    size_t n = 0;
    while (n < 3 && keys[n]) ++n;
    return {keys, n};
}

// Sets the order of the views in the help and the columns of the table. ViewNames is indexed by
// int(v), so it must follow the values of View.
constexpr View Views[] = {View::window, View::terminal, View::page};
constexpr const char* ViewNames[] = {"window", "terminal", "page"};

// A key's name as people write it: "q", "Space", "Esc", "Alt+Enter"; empty
// for a second spelling of one ("Keypad .").
std::string shown(std::string_view name) {
    // These spellings stand beside another one in their row: "Keypad ." beside ".", "ArrowLeft"
    // beside "Left". A key with no other spelling would vanish from the help.
    if (name.find("Keypad") != std::string_view::npos || name.starts_with("Arrow")) return "";
    if (name == " " || name == "Space" || name == "space") return "Space";
    if (name == "Escape") return "Esc";
    if (name == "Alt+Return") return "Alt+Enter";
    // Folds the window's "Q" into the terminal's "q", so label lists it once. Longer names such as
    // "F11" keep their capitals.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return std::string(1, char(name[0] - 'A' + 'a'));
    return std::string(name);
}

// Every key of the row once, as people write them: "q, Ctrl+\, Ctrl+C".
std::string label(const CommandRow& row) {
    std::string out;
    for (View v : Views)
        for (const char* k : keys_of(row, v)) {
            std::string s = shown(k);
            // Both sides are wrapped in separators so that only a whole entry counts as a repeat.
            // With out "q, Ctrl+\, Ctrl+C" the page's "q" is found as ", q," and skipped. The key
            // "," works as well: ", ,," is found only once it has been added.
            if (s.empty() || (", " + out + ",").find(", " + s + ",") != std::string::npos) continue;
            out += (out.empty() ? "" : ", ") + s;
        }
    return out;
}

// "(window and page)" for a row that some view lacks.
std::string where(const CommandRow& row) {
    std::string views;
    int count = 0;
    for (View v : Views)
        if (!keys_of(row, v).empty()) {
            // count++ is 0 for the first view, so " and " goes only between names.
            views += (count++ ? " and " : "") + std::string(ViewNames[int(v)]);
        }
    // Begins with a space because keys_help appends it straight to the help text. Full screen,
    // with no terminal key, gives " (window and page)".
    return count == 3 ? "" : " (" + views + ")";
}

// Signal::none gives an empty string, which keys_table prints as an empty cell.
const char* signal_name(Signal s) {
    return s == Signal::usr1 ? "SIGUSR1" : s == Signal::usr2 ? "SIGUSR2" : s == Signal::rtmin ? "SIGRTMIN" : "";
}

}  // namespace

std::span<const CommandRow> command_table() { return Table; }

// Null for a command without a row, such as Command::none, so the caller must test the result.
const CommandRow* row_of(Command command) {
    for (const CommandRow& row : Table)
        if (row.command == command) return &row;
    return nullptr;
}

// Tries the whole name, then drops modifiers from the left until something matches. "Ctrl+Shift+q"
// in the terminal becomes "Shift+q", then "q", and quits. A binding with a modifier, such as
// "Alt+Return", wins because it is tried before it is shortened. Case counts: the window knows
// "Q", the terminal "q".
Command command_for_key(View view, std::string_view name) {
    for (;;) {
        for (const CommandRow& row : Table)
            for (const char* k : keys_of(row, view))
                if (name == k) return row.command;
        size_t plus = name.find('+');
        // A plus at either end is part of the key, not a modifier's separator. "Ctrl++" is cut to
        // "+", which stops here, so the next cut never leaves an empty name.
        if (plus == std::string_view::npos || plus == 0 || plus + 1 == name.size()) return Command::none;
        name.remove_prefix(plus + 1);  // without its first modifier
    }
}

std::string keys_help() {
    const std::string indent(24, ' ');
    std::string out = "Keys, in the window, the terminal and the page:\n";
    std::string signals;
    for (const CommandRow& row : Table) {
        std::string keys = label(row);
        // Two spaces and 22 columns of keys make the 24 of the indent. Keys of 22 characters or
        // more would leave no gap, so their help starts on the next line.
        out += "  " + keys + (keys.size() < 22 ? std::string(22 - keys.size(), ' ') : "\n" + indent);
        // The help in lines of up to 55 characters.
        std::string help = row.help + where(row), line;
        for (size_t at = 0; at < help.size();) {
            // The last word has no space after it; min turns npos into the end of the text, and at
            // then passes the end and stops the loop.
            size_t end = std::min(help.find(' ', at), help.size());
            std::string word = help.substr(at, end - at);
            // The 1 is the joining space: a line of 50 takes a word of 4 but not one of 5. The
            // test for an empty line lets a word longer than 55 stand alone, unbroken, without a
            // blank line before it.
            if (!line.empty() && line.size() + 1 + word.size() > 55) {
                out += line + "\n" + indent;
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            at = end + 1;
        }
        // The loop writes a line only when the next word does not fit, so the last one is still
        // pending here.
        out += line + "\n";
        // The signal is explained by the first key of the label. A lone punctuation mark gets
        // quotes to stay readable: "SIGUSR1 is Space, SIGUSR2 is '.', SIGRTMIN is n".
        std::string first = keys.substr(0, keys.find(','));
        if (row.signal != Signal::none)
            signals += (signals.empty() ? "" : ", ") + std::string(signal_name(row.signal)) + " is " +
                       (first.size() == 1 && !isalnum(first[0]) ? "'" + first + "'" : first);
    }
    return out + "Signals, for scripts: " + signals + ".\n";
}

// Builds a Markdown table with the raw key names of each view, so "Keypad ." and "ArrowLeft" do
// appear here, unlike in keys_help. Cells are written unescaped, so keys and help texts must stay
// free of the | character.
std::string keys_table() {
    std::string out = "| command | window | terminal | page | signal | what it does |\n|---|---|---|---|---|---|\n";
    for (const CommandRow& row : Table) {
        out += "| " + std::string(row.name);
        for (View v : Views) {
            std::string keys;
            for (const char* k : keys_of(row, v))
                keys += (keys.empty() ? "`" : ", `") + std::string(strcmp(k, " ") == 0 ? "Space" : k) + "`";
            // Written even when the view has no keys, so that the later cells stay in their
            // columns.
            out += " | " + keys;
        }
        out += " | " + std::string(signal_name(row.signal)) + " | ";
        out += std::string(row.help) + " |\n";
    }
    return out;
}

}  // namespace monitor
