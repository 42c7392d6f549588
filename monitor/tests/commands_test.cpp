// The command table: what each key names, in each view; the README's key
// table as the table makes it; the rules of pause, step and next part.
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "commands.h"
#include "show_rules.h"

using namespace monitor;

namespace {

TEST(Commands, KeysNameTheirCommandsAsEachViewNamesThem) {
    // clang-format off
    struct Case { View view; const char* key; Command command; } cases[] = {
        {View::window,   "Q",                Command::quit},
        {View::window,   "Alt+Q",            Command::quit},        // modifiers no row has: the key alone
        {View::window,   "Escape",           Command::leave},
        {View::window,   "Space",            Command::pause},
        {View::window,   "Keypad .",         Command::step},
        {View::window,   "N",                Command::next_part},
        {View::window,   "Alt+Return",       Command::fullscreen},
        {View::window,   "Return",           Command::none},
        {View::window,   "F12",              Command::screenshot},
        {View::window,   "q",                Command::none},        // SDL's names are capitals
        {View::terminal, "q",                Command::quit},
        {View::terminal, "Ctrl+\\",          Command::quit},
        {View::terminal, "Ctrl+C",           Command::quit},
        {View::terminal, "Escape",           Command::leave},
        {View::terminal, "space",            Command::pause},
        {View::terminal, ".",                Command::step},
        {View::terminal, "n",                Command::next_part},
        {View::terminal, "F12",              Command::none},        // no screenshot in the terminal
        {View::terminal, "+",                Command::none},
        {View::page,     " ",                Command::pause},
        {View::page,     "Alt+Enter",        Command::fullscreen},
        {View::page,     "Enter",            Command::none},
        {View::page,     "F11",              Command::fullscreen},
        {View::page,     "q",                Command::quit},
        {View::page,     "",                 Command::none},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(int(command_for_key(c.view, c.key)), int(c.command)) << int(c.view) << " '" << c.key << "'";
}

TEST(Commands, EachKeyNamesOneCommandAndEachCommandHasAHome) {
    std::set<std::string> seen[3];
    for (const CommandRow& row : command_table()) {
        EXPECT_EQ(row_of(row.command), &row);
        EXPECT_TRUE(row.help && *row.help) << row.name;
        for (auto [view, keys] : {std::pair{0, row.window}, {1, row.terminal}, {2, row.page}})
            for (int i = 0; i < 3 && keys[i]; ++i) EXPECT_TRUE(seen[view].insert(keys[i]).second) << keys[i];
    }
    EXPECT_EQ(row_of(Command::none), nullptr);
}

TEST(Commands, TheReadmesKeyTableIsTheCommandTable) {
    std::ifstream f(KORVALIN_README);
    std::stringstream text;
    text << f.rdbuf();
    std::string readme = text.str();
    const std::string begin = "<!-- keys: made from monitor/commands.cpp -->\n", end = "<!-- end of keys -->";
    size_t from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << "README.md lost its key table's markers";
    ASSERT_NE(to, std::string::npos);
    from += begin.size();
    EXPECT_EQ(readme.substr(from, to - from), keys_table())
        << "the README's key table is made from the command table: put the text above between the markers";
}

TEST(Commands, HelpListsEveryCommandAndSignal) {
    std::string help = keys_help();
    for (const CommandRow& row : command_table()) EXPECT_NE(help.find(std::string(row.help).substr(0, 20)), std::string::npos);
    for (const char* s : {"SIGUSR1 is Space", "SIGUSR2 is '.'", "SIGRTMIN is n"}) EXPECT_NE(help.find(s), std::string::npos);
    for (size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
        EXPECT_LE(nl - at, 80u) << help.substr(at, nl - at);
}

TEST(ShowRules, PauseAndStep) {
    Hold h;
    h.step();  // not held: nothing
    EXPECT_EQ(h.steps, 0);
    EXPECT_TRUE(h.passes());
    EXPECT_EQ(h.toggle(), Hold::Turn::stop);
    EXPECT_TRUE(h.held());
    EXPECT_FALSE(h.passes());
    for (int i = 0; i < 2 * Hold::MostSteps; ++i) h.step();
    EXPECT_EQ(h.steps, Hold::MostSteps);
    // Real time: a step runs the clock for one frame, then it stands again.
    EXPECT_TRUE(h.begin_step());
    EXPECT_TRUE(h.held());
    EXPECT_FALSE(h.paused);
    EXPECT_EQ(h.steps, Hold::MostSteps - 1);
    EXPECT_TRUE(h.end_step());
    EXPECT_TRUE(h.paused);
    EXPECT_FALSE(h.end_step());
    // Virtual time: a frame passes, taking a step.
    h.take_step();
    EXPECT_EQ(h.steps, Hold::MostSteps - 2);
    EXPECT_EQ(h.toggle(), Hold::Turn::start);
    EXPECT_EQ(h.steps, 0);
    EXPECT_FALSE(h.held());
    // Space during a step: the clock runs already, and runs on.
    h.toggle();
    h.step();
    h.begin_step();
    EXPECT_EQ(h.toggle(), Hold::Turn::keep);
    EXPECT_FALSE(h.held());
}

TEST(ShowRules, NextPartEndsThePartOrAPartRunOnItsOwnNeverTheLauncher) {
    // clang-format off
    struct Case { bool program_runs, started_one, graphics; NextPart want; } cases[] = {
        {true,  true,  true,  NextPart::program},  // a part the launcher runs
        {true,  true,  false, NextPart::program},  // ... in its text screen
        {false, false, true,  NextPart::show},     // a part run on its own
        {false, false, false, NextPart::nothing},  // the launcher's first text pause, or a part not yet in 13h
        {false, true,  true,  NextPart::nothing},  // the launcher in the 13h a part ended early left
        {false, true,  false, NextPart::nothing},  // the launcher between its parts
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(int(next_part_of(c.program_runs, c.started_one, c.graphics)), int(c.want))
            << c.program_runs << c.started_one << c.graphics;
}

}  // namespace
