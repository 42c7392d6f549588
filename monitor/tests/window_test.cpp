// The window on a private X server: a real SDL window plays the quad, and
// a screenshot of it shows one frame of --frames, scaled as each --scale
// promises.
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testkit.h"
#include "tools.h"

using monitor_test::quote;
using monitor_test::run;

namespace {

// Xvfb on a display number of its own choosing, gone with the object.
class Xvfb {
public:
    Xvfb() {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(pipe_fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string number;
        pollfd p = {pipe_fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 30000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipe_fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// An X window dump (xwd's format, version 7, true colour) as RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool read_xwd(const std::string& data, Picture* out) {
    auto field = [&](int i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    if (data.size() < 100 || field(1) != 7 || field(11) != 32) return false;
    uint32_t header = field(0), byte_order = field(7), line = field(12), masks[3] = {field(14), field(15), field(16)};
    size_t pixels = header + size_t(field(19)) * 12;
    out->width = int(field(4));
    out->height = int(field(5));
    if (data.size() < pixels + size_t(line) * out->height) return false;
    out->rgb.resize(size_t(out->width) * out->height * 3);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + pixels + size_t(y) * line + 4 * x;
            uint32_t v = byte_order == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                         : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            for (int c = 0; c < 3; ++c)
                out->rgb[(size_t(y) * out->width + x) * 3 + c] = uint8_t((v & masks[c]) >> __builtin_ctz(masks[c]));
        }
    return true;
}

// Where the screen lands in a window of w x h and how it gets there:
// nearest neighbour to kx x ky blocks, then linear to the rectangle.
struct Placement {
    int x, y, w, h, kx, ky;
};

Placement placement(const std::string& scale, int w, int h) {
    int rw = std::min(w, h * 4 / 3), rh = std::min(h, w * 3 / 4);
    if (scale == "sharp") return {(w - rw) / 2, (h - rh) / 2, rw, rh, (rw + 319) / 320, (rh + 199) / 200};
    if (scale == "stretch") return {(w - rw) / 2, (h - rh) / 2, rw, rh, 1, 1};
    int ky = h / 200, kx = (ky * 5 + 3) / 6;  // integer: 5:6 blocks as near as whole numbers go
    return {(w - 320 * kx) / 2, (h - 200 * ky) / 2, 320 * kx, 200 * ky, kx, ky};
}

// Pixels that break the promise: inside the rectangle, where the linear
// step reads only one screen pixel, its colour exactly; on an edge of the
// step, a colour between those of the pixels it blends. Outside, black.
// Every `step`-th pixel each way.
int wrong_pixels(const Picture& shot, const testkit::Image& f, const Placement& p, int step) {
    int wrong = 0;
    for (int y = 0; y < shot.height; y += step)
        for (int x = 0; x < shot.width; x += step) {
            const uint8_t* got = shot.at(x, y);
            if (x < p.x || y < p.y || x >= p.x + p.w || y >= p.y + p.h) {
                wrong += got[0] || got[1] || got[2];
                continue;
            }
            // The blown-up pixels around this one's centre, as screen pixels.
            double u = (x - p.x + 0.5) * 320 * p.kx / p.w - 0.5, v = (y - p.y + 0.5) * 200 * p.ky / p.h - 0.5;
            int x0 = std::max(0, int(std::floor(u - 0.5)) / p.kx), x1 = std::min(319, int(std::ceil(u + 0.5)) / p.kx);
            int y0 = std::max(0, int(std::floor(v - 0.5)) / p.ky), y1 = std::min(199, int(std::ceil(v + 0.5)) / p.ky);
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (int sy = y0; sy <= y1; ++sy)
                for (int sx = x0; sx <= x1; ++sx)
                    for (int c = 0; c < 3; ++c) {
                        int value = f.palette[f.at(sx, sy) * 3 + c];
                        lo[c] = std::min(lo[c], value);
                        hi[c] = std::max(hi[c], value);
                    }
            bool flat = lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2];
            for (int c = 0; c < 3; ++c) {
                int slack = flat ? 0 : 1;
                if (got[c] + slack < lo[c] || got[c] > hi[c] + slack) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

TEST(Window, ShowsTheFrameOfTheMomentScaledAsPromised) {
    if (!monitor_test::have("Xvfb") || !monitor_test::have("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
    testkit::Run frames = testkit::run_frames("KORVALIN.003", "frames");
    ASSERT_EQ(frames.status, 0) << frames.stderr_text;
    std::vector<testkit::Image> all;
    for (size_t i = 0; i < frames.frames; ++i) all.push_back(frames.frame(i));

    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::string dir = testkit::scratch_dir("window");
    for (const std::string scale : {"sharp", "integer", "stretch"}) {
        SCOPED_TRACE(scale);
        std::string xwd = dir + "/" + scale + ".xwd";
        // The part plays in the window; about a second in, the window is dumped.
        // LSAN_OPTIONS: with the sanitizers on, the X11, D-Bus and GL libraries
        // under SDL keep allocations to the end that would count as leaks.
        auto r =
            run("cd " + dir + " && export DISPLAY=" + x.display() + " LSAN_OPTIONS=detect_leaks=0 && (" +
                    testkit::show_dir() + "/korvalin-pc --display window --scale " + scale + " " + testkit::show_dir() +
                    "/KORVALIN.003 & pc=$!; for i in $(seq 200); do sleep 0.05; "
                    "xwd -silent -name 'Korvalin - KORVALIN.003' >" +
                    quote(xwd) +
                    " 2>/dev/null && break; done; "
                    "sleep 1; xwd -silent -name 'Korvalin - KORVALIN.003' >" +
                    quote(xwd) + "; kill -TERM $pc; wait $pc)",
                true);
        EXPECT_EQ(r.status, 128 + 15) << r.text;
        Picture shot;
        ASSERT_TRUE(read_xwd(run("cat " + quote(xwd)).text, &shot)) << "no window dump";
        EXPECT_EQ(shot.width, 640) << "3/5 of 1024x768 at 4:3 in whole steps";
        EXPECT_EQ(shot.height, 480);
        Placement p = placement(scale, shot.width, shot.height);
        // The frame on screen: the one that fits a sample of pixels best, then every pixel.
        size_t best = 0;
        int best_wrong = INT32_MAX;
        for (size_t i = 0; i < all.size(); ++i) {
            int wrong = wrong_pixels(shot, all[i], p, 5);
            if (wrong < best_wrong) best_wrong = wrong, best = i;
        }
        EXPECT_GT(best, 0u) << "a frame of the part, not the text screen before it";
        EXPECT_EQ(wrong_pixels(shot, all[best], p, 1), 0) << "frame " << best;
        EXPECT_GT(wrong_pixels(shot, all[(best + 10) % all.size()], p, 1), 100) << "another frame does not fit";
    }
}

}  // namespace
