// --display terminal in a real terminal: a private tmux server, a pane of
// 80x24 cells, and what capture-pane sees while a program plays and after
// every way the show can end.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <vector>
#include <thread>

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

// Cells whose background is `rgb`, in a capture with its colour sequences.
int cells_of(const std::string& capture, uint32_t rgb) {
    int64_t bg = -1;  // the default
    int cells = 0;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t end = capture.find('m', i);
            std::vector<int> p;
            for (size_t at = i + 2; at <= end; ++at) {
                p.push_back(atoi(capture.c_str() + at));
                at = capture.find_first_of(";m", at);
            }
            for (size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0 || p[k] == 49) bg = -1;
                if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    if (p[k] == 48) bg = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                    k += 4;
                }
            }
            i = end;
        } else if (capture[i] != '\n' && (capture[i] & 0xc0) != 0x80) {  // one cell per character
            cells += bg == int64_t(rgb);
        }
    }
    return cells;
}

struct Ending {
    const char* name;
    const char* env;      // before the command
    const char* program;  // in the scratch directory
    const char* how;      // keys after the show has filled the pane, or "" to let it end
    int status;
};

TEST(Terminal, FillsThePaneAndLeavesACleanPromptOnEveryWayOut) {
    ASSERT_TRUE(testkit::installed("tmux"));
    std::string dir = testkit::scratch_dir("tmux");
    for (const char* n : {"004", "005"}) fs::copy_file(TEST_GUEST, dir + "/KORVALIN." + n);
    fs::create_symlink(testkit::show_dir() + "/KORVALIN.003", dir + "/quad");
    // The held screen is colour 44 of the default palette, all over.
    uint8_t palette[256][3];
    device::default_palette(palette);
    uint32_t held = uint32_t(monitor::expand6(palette[44][0])) << 16 | monitor::expand6(palette[44][1]) << 8 |
                    monitor::expand6(palette[44][2]);
    const Ending endings[] = {
        {"the part ends", "", "./quad", "", 0},
        {"Ctrl-C", "KORVALIN_TEST_HOLD=4 ", "./KORVALIN.004", "C-c", 128 + 2},
        {"SIGTERM", "KORVALIN_TEST_HOLD=4 ", "./KORVALIN.004", "kill", 128 + 15},
        {"the guest crashes", "", "./KORVALIN.005", "", 128 + 6},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        Tmux t(dir);
        ASSERT_TRUE(t.wait_for([&] { return t.capture(false).find("$ ") == 0; }));
        t.type(quote("stty -g >before; " + std::string(e.env) + testkit::show_dir() +
                     "/korvalin-pc --display terminal " + e.program + "; echo status=$?; stty -g >after") +
               " Enter");
        if (e.how[0]) {
            // 4:3 in 80x24 cells of two square pixels each: 64x24 cells, centred.
            EXPECT_TRUE(t.wait_for([&] { return cells_of(t.capture(true), held) == 64 * 24; }))
                << cells_of(t.capture(true), held) << " cells of the screen's colour in\n"
                << t.capture(true);
            EXPECT_EQ(t.query("#{alternate_on} #{cursor_flag}"), "1 0\n");
            if (std::string(e.how) == "kill") run("kill -TERM $(pgrep -P " + t.query("#{pane_pid}") + ")");
            else t.type(e.how);
        } else if (e.status == 0) {
            // The quad in colour while it plays: more than a few cells that are neither black nor the default.
            EXPECT_TRUE(t.wait_for([&] {
                std::string c = t.capture(true);
                return std::count(c.begin(), c.end(), '\x1b') > 100;
            }));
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

}  // namespace

namespace {

// The held screen played in a pseudo-terminal of 100x30 cells of 10x20
// pixels, which answers the attribute query with 4 (sixel) when `sixel`
// is set. Reads until `enough` says so (or 20 s), then ends the show with
// SIGTERM and reads the rest. Returns all korvalin-pc wrote.
template <class Enough>
std::string play_in_pty(const std::string& dir, bool sixel, Enough enough) {
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.004");
    winsize size = {30, 100, 1000, 600};
    int fd;
    pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("KORVALIN_TEST_HOLD", "4", 1);
        std::string pc = testkit::show_dir() + "/korvalin-pc", guest = dir + "/KORVALIN.004";
        execl(pc.c_str(), pc.c_str(), "--display", "terminal", guest.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    if (pid < 0) return out;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end && !enough(out);) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bool asked =
            out.find("\x1b[c") == std::string::npos && std::string(buf, size_t(n)).find("\x1b[c") != std::string::npos;
        if (sixel && asked) {
            EXPECT_EQ(write(fd, "\x1b[?62;4;22c", 11), 11);
        }
        out.append(buf, size_t(n));
    }
    kill(pid, SIGTERM);
    for (char buf[65536];;) {  // the rest, up to the terminal put back
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    int status;
    waitpid(pid, &status, 0);
    close(fd);
    EXPECT_EQ(WEXITSTATUS(status), 128 + 15);
    EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[?25h\x1b[?1049l")) << "the terminal put back";
    return out;
}

TEST(Terminal, SendsOnlyTheCellsThatChanged) {
    // A still screen: once drawn, later frames send nothing, however many pass.
    std::string dir = testkit::scratch_dir("unchanged");
    auto since = std::chrono::steady_clock::now();
    std::string out = play_in_pty(dir, false, [&](const std::string&) {
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(1500);
    });
    // From the first frame of the held screen (colour 44, yellow) on: 80x30
    // cells of its colour, a cursor move a row, one colour, 80 spaces.
    size_t first = out.find("\x1b[48;2;255;255;0m");
    ASSERT_NE(first, std::string::npos);
    size_t drawn = out.size() - first;
    EXPECT_LT(drawn, 30u * (80 + 12) + 200) << "bytes sent for the held screen";
}

TEST(Terminal, DrawsSixelWhereTheTerminalSpeaksIt) {
    ASSERT_TRUE(testkit::installed("convert"));
    std::string dir = testkit::scratch_dir("sixel");
    // Each image ends with ESC backslash.
    std::string out =
        play_in_pty(dir, true, [](const std::string& s) { return std::count(s.begin(), s.end(), '\\') >= 30; });
    size_t start = out.rfind("\x1bP"), stop = out.find("\x1b\\", start);  // the last whole image
    if (stop == std::string::npos) start = out.rfind("\x1bP", start - 1), stop = out.find("\x1b\\", start);
    ASSERT_NE(stop, std::string::npos) << "no sixel image";
    std::string image = dir + "/frame.six";
    FILE* f = fopen(image.c_str(), "wb");
    fwrite(out.data() + start, 1, stop + 2 - start, f);
    fclose(f);
    // 4:3 in the 80x29 cells left when the last row stays free, of colour 44 (yellow) all over.
    auto r = run("convert sixel:" + quote(image) + " " + quote(dir + "/frame.png"), true);
    ASSERT_EQ(r.status, 0) << r.text;
    monitor::PngImage png;
    std::string error;
    ASSERT_TRUE(monitor::read_png(dir + "/frame.png", &png, &error)) << error;
    EXPECT_EQ(png.width, 773);
    EXPECT_EQ(png.height, 580);
    int wrong = 0;
    for (size_t i = 0; i < size_t(png.width) * png.height; ++i) {
        const uint8_t* c = png.indexed ? &png.palette[png.pixels[i] * 3] : &png.pixels[i * 3];
        wrong += c[0] != 255 || c[1] != 255 || c[2] != 0;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
