// --display terminal in a real terminal: a private tmux server, a pane of
// 80x24 cells, and what capture-pane sees while a program plays, under the
// user's keys and after every way the show can end; and in a
// pseudo-terminal of the test's own, of any size, that answers as a sixel
// terminal would, or takes nothing at all.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <zlib.h>

#include "device.h"
#include "frame.h"
#include "png_io.h"
#include "testkit.h"
#include "tools.h"

namespace fs = std::filesystem;
using monitor_test::quote;
using monitor_test::run;

namespace {

class Tmux {
public:
    // The server's socket lives in a short directory of its own: a socket's
    // path is limited to 108 bytes, and build directories can be deep.
    explicit Tmux(const std::string& dir) {
        char socket_dir[] = "/tmp/korvalin-tmux-XXXXXX";
        if (mkdtemp(socket_dir)) socket_ = std::string(socket_dir) + "/socket";
        run(tmux() + "-f /dev/null new-session -d -x 80 -y 24 -c " + quote(dir) + " \"env PS1='$ ' sh\"");
    }
    ~Tmux() {
        run(tmux() + "kill-server 2>/dev/null");
        fs::remove_all(fs::path(socket_).parent_path());
    }

    void type(const std::string& keys) { run(tmux() + "send-keys -t 0 " + keys); }
    std::string capture(bool colours) { return run(tmux() + "capture-pane -p -N -t 0" + (colours ? " -e" : "")).text; }
    std::string query(const std::string& format) {
        return run(tmux() + "display-message -p -t 0 '" + format + "'").text;
    }

    // Waits up to 20 s for `ready`, looking at the pane every 50 ms.
    template <class Ready>
    bool wait_for(Ready ready) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string tmux() { return "tmux -S " + quote(socket_) + " "; }
    std::string socket_;
};

// What a cell of a capture shows: its colours as 0xRRGGBB (-1 the
// terminal's default) and whether it draws a symbol. Only the colour
// forms the tests ask for (truecolor) are read.
struct Shown {
    int64_t fg = -1, bg = -1;
    bool symbol = false;
};

std::vector<Shown> cells(const std::string& capture) {
    std::vector<Shown> out;
    Shown pen;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t end = capture.find('m', i);
            std::vector<int> p;
            for (size_t at = i + 2; at <= end; ++at) {
                p.push_back(atoi(capture.c_str() + at));
                at = capture.find_first_of(";m", at);
            }
            for (size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0) pen = Shown{};
                if (p[k] == 39) pen.fg = -1;
                if (p[k] == 49) pen.bg = -1;
                if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    (p[k] == 38 ? pen.fg : pen.bg) = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                    k += 4;
                }
            }
            i = end;
        } else if (capture[i] != '\n' && (capture[i] & 0xc0) != 0x80) {  // one cell per character
            Shown c = pen;
            c.symbol = capture[i] != ' ';
            out.push_back(c);
        }
    }
    return out;
}

// Cells whose background is `rgb`.
int cells_of(const std::string& capture, uint32_t rgb) {
    int n = 0;
    for (const Shown& c : cells(capture)) n += c.bg == int64_t(rgb);
    return n;
}

// The brightest channel of each lit cell: the brighter of its background
// and, where it draws a symbol, its foreground; lit when above 0.
std::vector<int> lit_values(const std::string& capture) {
    auto brightest = [](int64_t c) { return c < 0 ? 0 : int(std::max({c >> 16 & 255, c >> 8 & 255, c & 255})); };
    std::vector<int> out;
    for (const Shown& c : cells(capture)) {
        int v = std::max(brightest(c.bg), c.symbol ? brightest(c.fg) : 0);
        if (v > 0) out.push_back(v);
    }
    return out;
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
        t.type(quote("ulimit -c 0; stty -g >before; " + std::string(e.env) + testkit::show_dir() +
                     "/korvalin-pc --display terminal --colors truecolor " + e.program +
                     "; echo status=$?; stty -g >after") +
               " Enter");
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
            EXPECT_TRUE(t.wait_for([&] { return lit_values(t.capture(true)).size() > 50; })) << t.capture(true);
        }
        for (const std::string& step : e.steps) {
            if (step.starts_with("kill ")) {
                run(step + " $(pgrep -P " + t.query("#{pane_pid}") + ")");
            } else if (step == "paused") {
                EXPECT_TRUE(t.wait_for([&] {
                    std::string c = t.capture(false);
                    return c.find("PAUSED  FRAME ") == c.rfind('\n', c.size() - 2) + 2;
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

TEST(Terminal, KeepsSinglePixelDotsBright) {
    // Dots of one pixel, far apart: at 80x24 each cell covers about 5x8
    // pixels, and every dot still lights its cell with at least half its
    // brightness.
    ASSERT_TRUE(testkit::installed("tmux"));
    std::string dir = testkit::scratch_dir("dots");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.010");
    Tmux t(dir);
    ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("$ ") == 0; }));
    t.type(quote("KORVALIN_TEST_HOLD=10 " + testkit::show_dir() +
                 "/korvalin-pc --display terminal --colors truecolor ./KORVALIN.010") +
           " Enter");
    const int dots = 29 * 22;  // 11 pixels apart from x = 5, 9 apart from y = 4
    std::vector<int> lit;
    EXPECT_TRUE(t.wait_for([&] { return (lit = lit_values(t.capture(true))).size() >= size_t(dots) * 9 / 10; }))
        << lit.size() << " lit cells in\n"
        << t.capture(true);
    std::sort(lit.begin(), lit.end());
    ASSERT_FALSE(lit.empty());
    EXPECT_GE(lit[lit.size() / 2], 255 / 2) << "the median brightest channel of the lit cells";
    t.type("q");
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
    int stall_ms = 0;                     // read nothing for this long first
    const char* term = "xterm";           // in chafa's database: no image form, 256 colours
};

// Plays the held screen (or with `hold` false, the five frames of the test
// guest) in the pseudo-terminal until `enough` says so (or 20 s), then ends
// the show with SIGTERM and reads the rest.
template <class Enough>
PtyRun play_in_pty(const std::string& dir, const PtyCase& c, bool hold, Enough enough) {
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.004", fs::copy_options::overwrite_existing);
    winsize size = c.size;
    int fd;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid == 0) {
        if (hold) setenv("KORVALIN_TEST_HOLD", "4", 1);
        setenv("TERM", c.term, 1);
        unsetenv("COLORTERM");
        std::string pc = testkit::show_dir() + "/korvalin-pc", guest = dir + "/KORVALIN.004";
        std::vector<const char*> argv = {pc.c_str(), "--display", "terminal"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        argv.push_back(guest.c_str());
        argv.push_back(nullptr);
        execv(pc.c_str(), const_cast<char**>(argv.data()));
        _exit(127);
    }
    PtyRun r;
    if (pid < 0) return r;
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
    int status = 0;
    rusage usage = {};
    bool exited = false;
    for (auto end = start + std::chrono::seconds(20); std::chrono::steady_clock::now() < end && !enough(r.out);) {
        if (c.takes && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(c.stall_ms)) read_some(100);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!hold && wait4(pid, &status, WNOHANG, &usage) == pid) {
            exited = true;
            break;
        }
    }
    if (!exited) {
        kill(pid, SIGTERM);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            if (c.takes) read_some(10);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                exited = true;
                break;
            }
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!exited) {  // stuck: end it, and fail
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    while (c.takes && read_some(0)) {  // the rest, up to the terminal put back
    }
    close(fd);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_rss_kib = usage.ru_maxrss;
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

TEST(Terminal, SendsOnlyTheCellsThatChanged) {
    // A still screen: once drawn, later frames send nothing, however many pass.
    std::string dir = testkit::scratch_dir("unchanged");
    PtyRun r = play_held(dir, PtyCase{.args = {"--colors", "truecolor"}}, 1500);
    // From the first frame of the held screen (colour 44, yellow) on: 80x30
    // cells of its colour, a cursor move a row, one colour, 80 spaces.
    size_t first = r.out.find("\x1b[48;2;255;255;0m");
    ASSERT_NE(first, std::string::npos);
    size_t drawn = r.out.size() - first;
    EXPECT_LT(drawn, 30u * (80 + 12) + 200) << "bytes sent for the held screen";
}

TEST(Terminal, SpeaksTheColoursAsked) {
    // The held yellow (255,255,0) and the black around it, in each form.
    struct Case {
        const char* colors;
        const char* yellow;
        const char* black;
        const char* never;  // a form of another choice
    };
    const Case cases[] = {
        {"truecolor", "\x1b[48;2;255;255;0m", "\x1b[48;2;0;0;0m", "\x1b[48;5;"},
        {"256", "\x1b[48;5;226m", "\x1b[48;5;16m", "\x1b[48;2;"},
        {"16", "\x1b[103m", "\x1b[40m", "\x1b[48;"},
        {"8", "\x1b[43m", "\x1b[40m", "\x1b[48;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        std::string dir = testkit::scratch_dir(std::string("colours-") + c.colors);
        std::string out = play_held(dir, PtyCase{.args = {"--colors", c.colors}}, 500).out;
        EXPECT_NE(out.find(c.yellow), std::string::npos);
        EXPECT_NE(out.find(c.black), std::string::npos);
        EXPECT_EQ(out.find(c.never), std::string::npos);
    }
}

TEST(Terminal, DrawsTheImageFormTheTerminalSpeaks) {
    struct Case {
        const char* name;
        PtyCase pty;
        const char* begins;  // the image's first bytes
    };
    const Case cases[] = {
        {"sixel, as the terminal answers", {.sixel = true}, "\x1bP"},
        {"sixel, asked for", {.args = {"--terminal-mode", "sixel"}}, "\x1bP"},
        {"kitty, as the database knows", {.term = "xterm-kitty"}, "\x1b_G"},
        {"kitty, asked for", {.args = {"--terminal-mode", "kitty"}}, "\x1b_G"},
        {"iTerm2, asked for", {.args = {"--terminal-mode", "iterm2"}}, "\x1b]1337;File="},
        {"symbols, asked for, in a sixel terminal", {.args = {"--terminal-mode", "symbols"}, .sixel = true}, "\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir("form");
        std::string out = play_held(dir, c.pty, 1000).out;
        EXPECT_NE(out.find(c.begins), std::string::npos);
        if (std::string(c.begins) == "\x1b[2J") {
            EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "no image";
        }
    }
}

TEST(Terminal, DrawsSixelWhereTheTerminalSpeaksIt) {
    ASSERT_TRUE(testkit::installed("convert"));
    // 100x30 cells of 10x20 pixels; then the same claiming fewer pixels
    // than cells, which gives the usual 10x20 cell; then a still screen
    // sent once.
    struct Case {
        const char* name;
        winsize size;
    };
    const Case cases[] = {
        {"cells of 10x20 pixels", {30, 100, 1000, 600}},
        {"fewer pixels than cells", {30, 100, 50, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = testkit::scratch_dir("sixel");
        std::string out = play_held(dir, PtyCase{.size = c.size, .sixel = true}, 1500).out;
        size_t start = out.rfind("\x1bP"), stop = out.find("\x1b\\", start);  // the last image
        ASSERT_NE(stop, std::string::npos) << "no sixel image";
        size_t images = 0;
        for (size_t at = 0; (at = out.find("\x1bP", at)) != std::string::npos; ++at) ++images;
        EXPECT_LE(images, 2u) << "a still screen is sent once (after the text screen before it)";
        std::string image = dir + "/frame.six";
        FILE* f = fopen(image.c_str(), "wb");
        fwrite(out.data() + start, 1, stop + 2 - start, f);
        fclose(f);
        auto r = run("convert sixel:" + quote(image) + " " + quote(dir + "/frame.png"), true);
        ASSERT_EQ(r.status, 0) << r.text;
        monitor::PngImage png;
        std::string error;
        ASSERT_TRUE(monitor::read_png(dir + "/frame.png", &png, &error)) << error;
        // 4:3 in the 100x29 cells left when the last row stays free: 773x579
        // pixels of colour 44 (yellow) all over.
        EXPECT_EQ(png.width, 773);
        EXPECT_EQ(png.height, 579);
        int wrong = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) {
                size_t i = size_t(y) * png.width + x;
                const uint8_t* p = png.indexed ? &png.palette[png.pixels[i] * 3] : &png.pixels[i * 3];
                uint32_t rgb = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                wrong += rgb != 0xffff00u;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Terminal, SendsKittyImagesCompressedAndExact) {
    // 100x30 cells of 10x20 pixels: the held screen as one zlib-compressed
    // RGBA image over 78x29 cells, 773x579 pixels of colour 44 (yellow) and
    // black in the rest of the cells' 780x580.
    std::string dir = testkit::scratch_dir("kitty");
    std::string out = play_held(dir, PtyCase{.term = "xterm-kitty"}, 1500).out;
    size_t start = out.rfind("\x1b_Ga=T");
    ASSERT_NE(start, std::string::npos) << "no kitty image";
    size_t head_end = out.find(';', start);
    std::string head = out.substr(start + 3, head_end - start - 3);
    EXPECT_EQ(head, "a=T,f=32,o=z,s=780,v=580,c=78,r=29,m=1");
    std::string text;  // the base64 of every chunk up to the one with m=0
    for (size_t at = start;;) {
        size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos) << "an unfinished image";
        text.append(out, semi + 1, end - semi - 1);
        if (out.compare(semi - 3, 3, "m=0") == 0) break;
        at = end + 2;
    }
    EXPECT_LT(text.size(), 20000u) << "bytes of a flat screen";
    std::vector<uint8_t> zipped;
    uint32_t bits = 0;
    int n = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* d = c == '=' ? nullptr : strchr(digits, c);
        if (!d) continue;
        bits = bits << 6 | uint32_t(d - digits);
        if ((n += 6) >= 8) zipped.push_back(uint8_t(bits >> (n -= 8)));
    }
    std::vector<uint8_t> rgba(780 * 580 * 4);
    uLongf size = rgba.size();
    ASSERT_EQ(uncompress(rgba.data(), &size, zipped.data(), zipped.size()), Z_OK);
    ASSERT_EQ(size, rgba.size());
    int wrong = 0;
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 780; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * 780 + x) * 4];
            uint32_t want = x < 773 && y < 579 ? 0xffff00ffu : 0x000000ffu;
            wrong += (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]) != want;
        }
    EXPECT_EQ(wrong, 0);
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
    // does, or at a signal, within the bounded wait for the terminal. A pty
    // of 65535x65535 cells: the cells are capped, so memory stays small.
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
    }
}

}  // namespace
