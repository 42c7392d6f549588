// --display terminal in a real terminal: a private tmux server, a pane of
// 80x24 cells, and what capture-pane sees while a program plays, under the
// user's keys, after every way the show can end and whatever is done to
// the terminal from outside; and in a pseudo-terminal of the test's own,
// of any size, that answers as a sixel terminal would, or takes nothing
// for a while or at all. (What the view draws is tested without a
// terminal: terminal_encoders_test.cpp.)
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "device.h"
#include "frame.h"
#include "terminal_screen.h"
#include "testkit.h"
#include "tmux.h"
#include "tools.h"

namespace fs = std::filesystem;
using monitor_test::lit_values;
using monitor_test::quote;
using monitor_test::run;
using monitor_test::Shown;
using monitor_test::Tmux;

namespace {

// The cells of an 80x24 pane as capture-pane -e gives them.
std::vector<Shown> cells(const std::string& capture) {
    monitor_test::Screen screen(80, 24);
    screen.feed(capture);
    return screen.cells();
}

// Cells whose background is `rgb`.
int cells_of(const std::string& capture, uint32_t rgb) {
    int n = 0;
    for (const Shown& c : cells(capture)) n += c.bg == int64_t(rgb);
    return n;
}

uint32_t default_colour(int index) {
    uint8_t palette[256][3];
    device::default_palette(palette);
    return uint32_t(monitor::expand6(palette[index][0])) << 16 | monitor::expand6(palette[index][1]) << 8 |
           monitor::expand6(palette[index][2]);
}

struct Ending {
    const char* name;
    const char* env;      // before the command
    const char* program;  // in the scratch directory
    // After the show has filled the pane, in turn: tmux keys, "kill -SIG"
    // for a signal to the host, "up" to see that the view is still there
    // (and no status line), or "paused" to see the status line on the bottom row.
    std::vector<std::string> steps;
    int status;
};

TEST(Terminal, FillsThePaneAndLeavesACleanPromptOnEveryWayOut) {
    ASSERT_TRUE(testkit::installed("tmux"));
    std::string dir = testkit::scratch_dir("tmux");
    for (const char* n : {"004", "005"}) fs::copy_file(TEST_GUEST, dir + "/KORVALIN." + n);
    fs::create_symlink(testkit::show_dir() + "/KORVALIN.003", dir + "/quad");
    uint32_t held = default_colour(44);  // the held screen is colour 44 of the default palette, all over
    const char* hold = "KORVALIN_TEST_HOLD=4 ";
    const Ending endings[] = {
        {"the part ends", "", "./quad", {}, 0},
        {"q", hold, "./KORVALIN.004", {"q"}, 0},
        {"Esc", hold, "./KORVALIN.004", {"Escape"}, 0},
        {"arrows and Alt+x are not Esc", hold, "./KORVALIN.004", {"Up Down Left Right M-x", "up", "q"}, 0},
        // Paused, stepped and going on again, the view is up with the status line gone; n does
        // not end a program started alone, and q then ends the show.
        {"pause, step, next part",
         hold,
         "./KORVALIN.004",
         {"Space", "paused", ".", ".", ".", "Space", "up", "n", "q"},
         0},
        {"Ctrl-\\", hold, "./KORVALIN.004", {"'C-\\'"}, 0},
        {"Ctrl-C", hold, "./KORVALIN.004", {"C-c"}, 128 + 2},
        {"SIGTERM", hold, "./KORVALIN.004", {"kill -TERM"}, 128 + 15},
        {"SIGQUIT", hold, "./KORVALIN.004", {"kill -QUIT"}, 128 + 3},
        {"Ctrl-S, then SIGTERM", hold, "./KORVALIN.004", {"C-s", "up", "kill -TERM"}, 128 + 15},
        {"the guest crashes", "", "./KORVALIN.005", {}, 128 + 6},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        Tmux t(dir);
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("$ ") == 0; }));
        std::string pc = testkit::shell_command(testkit::words(std::string("--display terminal --colors truecolor ") + e.program),
                                                testkit::words(e.env));
        t.type(quote("ulimit -c 0; stty -g >before; " + pc + "; echo status=$?; stty -g >after") + " Enter");
        if (!e.steps.empty()) {
            // 4:3 in 80x24 cells of two square pixels each: 64x24 cells, centred.
            auto filled = [&] { return cells_of(t.capture(true), held) == 64 * 24; };
            EXPECT_TRUE(t.wait_for(filled)) << cells_of(t.capture(true), held) << " cells of the screen's colour in\n"
                                            << t.capture(true);
            // Black beside it (the capture leaves out the cleared cells that end a row).
            EXPECT_EQ(cells_of(t.capture(true), 0x000000), 8 * 24) << t.capture(true);
            EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "1 0\n");
        } else if (e.status == 0) {
            // The quad in colour while it plays: more than a few cells that are neither black nor the default.
            EXPECT_TRUE(t.wait_for([&] { return lit_values(cells(t.capture(true))).size() > 50; })) << t.capture(true);
        }
        for (const std::string& step : e.steps) {
            if (step.starts_with("kill ")) {
                run(step + " $(pgrep -P " + t.query("#{pane_pid}") + ")");
            } else if (step == "paused") {
                EXPECT_TRUE(t.wait_for([&] {
                    std::string c = t.capture(false);
                    std::string last = c.substr(c.rfind('\n', c.size() - 2) + 1);
                    return last.starts_with(" KORVALIN.004 · point cloud  frame ") &&
                           last.find(" paused") != std::string::npos;
                })) << t.capture(false);
            } else if (step == "up") {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(t.query("#{alternate_on}"), "1\n") << "the view is still there";
                EXPECT_EQ(cells_of(t.capture(true), held), 64 * 24) << t.capture(true);
            } else {
                t.type(step);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // as a hand types
            }
        }
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("status=") != std::string::npos; }));
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("\n$ ") != std::string::npos; }));
        std::string screen = t.capture(false);
        EXPECT_NE(screen.find("status=" + std::to_string(e.status) + "\n$ "), std::string::npos) << screen;
        EXPECT_EQ(t.capture(true).find("\x1b["), std::string::npos) << "no colour left:\n" << t.capture(true);
        EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "0 1\n");
        EXPECT_EQ(run("cat " + dir + "/before").text, run("cat " + dir + "/after").text) << "terminal modes restored";
    }
}

struct Trouble {
    const char* name;
    const char* command;  // korvalin-pc's options and program, "PC" for korvalin-pc itself
    // While the show fills the pane, in turn: tmux keys; "outside ARGS" for
    // stty ARGS on the pane's terminal from another process; "kill -SIG" for
    // a signal to the host; "gone" to see the host exit while the terminal
    // takes nothing (the view still up); "restored" to see the view gone
    // and the terminal's modes as before while the host is stopped; "up" to
    // see the view there again.
    std::vector<std::string> steps;
    int status;
};

TEST(Terminal, PutsTheTerminalBackWhateverIsDoneToIt) {
    ASSERT_TRUE(testkit::installed("tmux"));
    std::string dir = testkit::scratch_dir("trouble");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.004");
    std::string pc = testkit::show_dir() + "/korvalin-pc";
    uint32_t held = default_colour(44);
    const Trouble troubles[] = {
        // Cooked mode again while the show runs: nothing blocks on the terminal.
        {"cooked mode from outside, then Ctrl-C", "", {"outside sane", "C-c"}, 128 + 2},
        {"cooked mode from outside, then SIGTERM", "", {"outside sane", "kill -TERM"}, 128 + 15},
        // The terminal takes nothing at the end: the host ends all the same,
        // and the restore arrives whole once the terminal takes bytes again.
        {"stuck at the end", "", {"outside ixon", "C-s", "kill -TERM", "gone", "C-q"}, 128 + 15},
        // Stopped from outside: the terminal back for the shell; fg sets it up again.
        {"SIGTSTP, then fg", "", {"kill -TSTP", "restored", "fg Enter", "up", "q"}, 0},
        {"nested, ended by its outer host", "PC --display none ", {"kill -TERM"}, 128 + 15},
    };
    // Each case in a function of its own, so that a case that fails ends only itself.
    auto play = [&](const Trouble& e) {
        Tmux t(dir);
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("$ ") == 0; }));
        std::string tty = t.query("#{pane_tty}");
        tty.pop_back();
        std::string pane = t.query("#{pane_pid}");
        auto host = [&] { return run("pgrep -P " + pane).text; };
        auto modes = [&] { return run("stty -g -F " + tty).text; };
        std::string before = modes();
        std::string outer = e.command[0] ? std::string(e.command).replace(0, 2, "") + pc + " " : "";
        t.type(quote(testkit::shell_command(
                   testkit::words(outer + "--display terminal --colors truecolor ./KORVALIN.004"), {"KORVALIN_TEST_HOLD=4"})) +
               " Enter");
        auto filled = [&] { return cells_of(t.capture(true), held) == 64 * 24; };
        EXPECT_TRUE(t.wait_for(filled)) << t.capture(true);
        for (const std::string& step : e.steps) {
            if (step.starts_with("kill ")) {
                run(step + " " + host());
            } else if (step.starts_with("outside ")) {
                run("stty -F " + tty + " " + step.substr(8));
            } else if (step == "gone") {
                EXPECT_TRUE(t.wait_for([&] { return host().empty(); })) << "the host ended";
                EXPECT_EQ(t.query("#{alternate_on}"), "1\n") << "the terminal took nothing meanwhile";
            } else if (step == "restored") {
                EXPECT_TRUE(t.wait_for([&] { return t.capture(false).find("Stopped") != std::string::npos; }));
                EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "0 1\n");
                EXPECT_EQ(modes(), before) << "terminal modes restored while stopped";
            } else if (step == "up") {
                EXPECT_TRUE(t.wait_for(filled)) << t.capture(true);
                EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "1 0\n");
            } else {
                t.type(step);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ASSERT_TRUE(t.wait_for([&] { return host().empty(); })) << "the host ended";
        ASSERT_TRUE(t.wait_for([&] {  // the prompt on the last line written
            std::string c = t.capture(false);
            return c.substr(0, c.find_last_not_of(" \n") + 1).ends_with("\n$");
        })) << t.capture(false);
        t.type(quote("echo status=$?") + " Enter");
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("status=") != std::string::npos; }));
        EXPECT_TRUE(t.wait_for([&] {
            return t.capture(false).find("\nstatus=" + std::to_string(e.status) + "\n$ ") != std::string::npos;
        })) << t.capture(false);
        EXPECT_EQ(t.capture(true).find("\x1b["), std::string::npos) << "no colour left:\n" << t.capture(true);
        EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "0 1\n");
        EXPECT_EQ(modes(), before) << "terminal modes restored";
    };
    for (const Trouble& e : troubles) {
        SCOPED_TRACE(e.name);
        play(e);
    }
}

// korvalin-pc as it ended in a pseudo-terminal of the test's own.
struct PtyRun {
    std::string out;  // all it wrote that the terminal took
    int status = -1;
    long peak_rss_kib = 0;
    double seconds = 0;  // from start to exit
};

struct PtyCase {
    winsize size = {30, 100, 1000, 600};  // rows, columns, pixels across, down
    std::vector<std::string> args;        // options before the program
    bool sixel = false;                   // answer the attribute query with 4
    bool takes = true;                    // false: never read, like a terminal that hangs
    int stall_ms = 0;                     // read nothing for this long first (then all, once the host is gone)
    const char* term = "xterm";           // in chafa's database: no image form, 256 colours
};

// Plays the held screen (or with `hold` false, the five frames of the test
// guest) in the pseudo-terminal until `enough` says so (or 20 s), then ends
// the show with SIGTERM and reads the rest.
template <class Enough>
PtyRun play_in_pty(const std::string& dir, const PtyCase& c, bool hold, Enough enough) {
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.004", fs::copy_options::overwrite_existing);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"--display", "terminal"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir + "/KORVALIN.004");
    // All it writes goes to the terminal, which the test reads (or does not).
    testkit::Host host(args, {.env = {"COLORTERM"},
                              .hold = hold ? "4" : nullptr,
                              .on_terminal = true,
                              .drain = false,
                              .size = c.size,
                              .term = c.term,
                              .errors_on_terminal = true,
                              .end_leftovers = false});  // some tests see what is left
    int fd = host.terminal;
    PtyRun r;
    auto read_some = [&](int ms) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        bool asked = r.out.find("\x1b[c") == std::string::npos &&
                     std::string(buf, size_t(n)).find("\x1b[c") != std::string::npos;
        if (c.sixel && asked) {
            EXPECT_EQ(write(fd, "\x1b[?62;4;22c", 11), 11);
        }
        r.out.append(buf, size_t(n));
        return true;
    };
    bool exited = false;
    auto may_read = [&] {
        return c.takes && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(c.stall_ms);
    };
    for (auto end = start + std::chrono::seconds(20); std::chrono::steady_clock::now() < end && !enough(r.out);) {
        if (may_read()) read_some(100);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!hold && host.ended()) {
            exited = true;
            break;
        }
    }
    if (!exited) {
        host.signal(SIGTERM);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            if (may_read()) read_some(10);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (host.ended()) {
                exited = true;
                break;
            }
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = host.wait_for_end(std::chrono::milliseconds(0));  // stuck: ended, and -1
    while (c.takes && read_some(100)) {  // the rest, up to the terminal put back
    }
    r.peak_rss_kib = host.usage.ru_maxrss;
    return r;
}

PtyRun play_held(const std::string& dir, const PtyCase& c, int ms) {
    auto since = std::chrono::steady_clock::now();
    PtyRun r = play_in_pty(dir, c, true, [&](const std::string&) {
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(ms);
    });
    EXPECT_EQ(r.status, 128 + 15);
    if (c.takes) {
        EXPECT_TRUE(r.out.ends_with("\x1b[0m\x1b[?25h\x1b[?1049l")) << "the terminal put back";
    }
    return r;
}

TEST(Terminal, DrawsTheImageFormTheTerminalSpeaks) {
    // The form as the terminal answers the attribute query through the pty,
    // and as asked for against it; a still screen is sent once, however
    // many frames pass. (The database's forms: terminal_encoders_test.cpp.)
    struct Case {
        const char* name;
        PtyCase pty;
        const char* begins;  // the image's first bytes
    };
    const Case cases[] = {
        {"sixel, as the terminal answers", {.sixel = true}, "\x1bP"},
        {"symbols, asked for, in a sixel terminal",
         {.args = {"--terminal-mode", "symbols", "--colors", "truecolor"}, .sixel = true},
         "\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir("form");
        std::string out = play_held(dir, c.pty, 1000).out;
        EXPECT_NE(out.find(c.begins), std::string::npos);
        if (std::string(c.begins) == "\x1bP") {
            size_t images = 0;
            for (size_t at = 0; (at = out.find("\x1bP", at)) != std::string::npos; ++at) ++images;
            EXPECT_LE(images, 2u) << "images (the text screen before the held one, then the held one)";
        }
        if (std::string(c.begins) == "\x1b[2J") {
            EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "no image";
            // From the first frame of the held screen (colour 44, yellow) on:
            // 80x30 cells of its colour, a cursor move a row, one colour, 80 spaces.
            size_t first = out.find("\x1b[48;2;255;255;0m");
            ASSERT_NE(first, std::string::npos);
            EXPECT_LT(out.size() - first, 30u * (80 + 12) + 200) << "bytes sent for the held screen";
        }
    }
}

TEST(Terminal, FinishesTheFrameAndPutsTheTerminalBackOnceItTakesAgain) {
    // A huge pty that takes nothing for 3 s: the show ends at SIGTERM after
    // a second, the host within the bounded wait for the terminal; the
    // frame begun (266x100 cells) and then the restore arrive whole once
    // the terminal is read again.
    std::string dir = testkit::scratch_dir("stuck-at-end");
    auto since = std::chrono::steady_clock::now();
    PtyRun r = play_in_pty(dir, PtyCase{.size = {65535, 65535, 0, 0}, .stall_ms = 3000}, true, [&](const std::string&) {
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1000);
    });
    EXPECT_EQ(r.status, 128 + 15);
    EXPECT_LT(r.seconds, 2.5) << "a second of show, then at most a second for the terminal";
    EXPECT_TRUE(r.out.ends_with("\x1b[0m\x1b[?25h\x1b[?1049l")) << "the terminal put back";
    size_t frame = r.out.find("\x1b[2J");
    ASSERT_NE(frame, std::string::npos);
    int cells = 0;  // characters drawn from there on, outside the escape sequences
    for (size_t i = frame; i < r.out.size(); ++i) {
        if (r.out[i] == '\x1b' && i + 1 < r.out.size() && r.out[i + 1] == '[')
            for (i += 2; i < r.out.size() && !(r.out[i] >= 0x40 && r.out[i] <= 0x7e); ++i) {}
        else if (r.out[i] == '\x1b') ++i;
        else cells += (r.out[i] & 0xc0) != 0x80;
    }
    EXPECT_GE(cells, 266 * 100) << "the frame whole";
}

TEST(Terminal, DrawsTheNewestFrameWhenTheTerminalTakesAgain) {
    // The first frame fills 266x100 cells of a huge pty that takes nothing
    // for a second; the held screen that came meanwhile follows it whole.
    std::string dir = testkit::scratch_dir("stalled");
    std::string out =
        play_held(dir, PtyCase{.size = {65535, 65535, 0, 0}, .args = {"--colors", "truecolor"}, .stall_ms = 1000}, 2000)
            .out;
    size_t yellow = out.find("\x1b[48;2;255;255;0m");
    ASSERT_NE(yellow, std::string::npos);
    EXPECT_GE(std::count(out.begin() + ptrdiff_t(yellow), out.end(), ' '), 266 * 100);
}

TEST(Terminal, NeverWaitsForTheTerminalNorGrowsWithIt) {
    // A terminal that takes nothing: the show still ends when the guest
    // does, or at a signal, within the bounded wait for the terminal, and
    // what the terminal still owes ends once it is gone (the test takes the
    // show's orphans to see it). A pty of 65535x65535 cells: the cells are
    // capped, so memory stays small.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct Case {
        const char* name;
        PtyCase pty;
        bool hold;  // else the guest ends by itself
        int status;
    };
    const winsize huge = {65535, 65535, 0, 0};
    const Case cases[] = {
        {"takes nothing, the guest ends", {.size = huge, .takes = false}, false, 0},
        {"takes nothing, SIGTERM", {.size = huge, .takes = false}, true, 128 + 15},
        {"huge, symbols", {.size = huge}, true, 128 + 15},
        {"huge, sixel", {.size = huge, .sixel = true}, true, 128 + 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir("stuck");
        auto since = std::chrono::steady_clock::now();
        PtyRun r = play_in_pty(dir, c.pty, c.hold, [&](const std::string&) {
            return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1000);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_LT(r.seconds, 4.0) << "a second of show, then at most a second for the terminal";
        EXPECT_LT(r.peak_rss_kib, 200 * 1024) << "peak RSS in KiB";
        bool none_left = false;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
             !none_left && std::chrono::steady_clock::now() < end;) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {}
            none_left = waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
            if (!none_left) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(none_left) << "a process left behind once the terminal is gone";
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
