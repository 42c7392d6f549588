// terminal.cpp: the screen drawn in the terminal (--display terminal).
//
// The screen is fitted to the terminal at 4:3 and refitted when the size
// changes. Baseline: truecolor upper-half-block cells, each cell two pixels
// (the upper one the foreground, the lower one the background), each pixel
// the mean colour of the screen pixels it covers; only cells that changed
// are sent. Where the terminal answers that it speaks sixel, the indices go
// out as a sixel image whose colour registers are the DAC.
//
// Frames are written on the main thread; while a write waits for a slow
// terminal the scan-out keeps only the newest frame, so frames are skipped,
// never queued. The terminal is put back on every way out: by the main
// flow when the show ends (a signal or a crashing guest ends it there too),
// at exit, and from the handlers of the host's own fatal signals.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "frontend.h"
#include "options.h"

namespace monitor {
namespace {

// What restore_terminal needs, kept where a signal handler can reach it.
struct {
    std::atomic<bool> changed{false};
    bool have_termios = false;
    int input = -1;
    termios saved = {};
} Tty;

constexpr char EnterSequence[] = "\033[?1049h\033[?25l\033[0m\033[2J";  // own screen, no cursor
constexpr char LeaveSequence[] = "\033[0m\033[?25h\033[?1049l";

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

void on_fatal_signal(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Asks the terminal for its attributes; a 4 among them means sixel.
bool speaks_sixel(int input) {
    write_all(1, "\033[c", 3);
    std::string answer;
    pollfd p = {input, POLLIN, 0};
    while (answer.find('c') == std::string::npos && poll(&p, 1, 200) > 0) {
        char buf[64];
        ssize_t n = read(input, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    size_t start = answer.find("\033[?");
    if (start == std::string::npos) return false;
    std::string list = ";" + answer.substr(start + 3, answer.find('c', start) - start - 3) + ";";
    return list.find(";4;") != std::string::npos;
}

void append_number(std::string* out, unsigned v) {
    char digits[12];
    int n = 0;
    do digits[n++] = char('0' + v % 10);
    while ((v /= 10) > 0);
    while (n > 0) out->push_back(digits[--n]);
}

class Terminal : public Display {
public:
    bool open(std::string* error) {
        if (!isatty(1)) {
            *error = "--display terminal: standard output is not a terminal";
            return false;
        }
        Tty.input = isatty(0) ? 0 : -1;
        if (Tty.input >= 0 && tcgetattr(Tty.input, &Tty.saved) == 0) {
            Tty.have_termios = true;
            termios raw = Tty.saved;
            raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // keys are not echoed over the picture; Ctrl-C still signals
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // no stopping with the terminal taken over
            tcsetattr(Tty.input, TCSANOW, &raw);
        }
        Tty.changed = true;
        atexit(restore_terminal);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, on_fatal_signal);
        sixel_ = Tty.input >= 0 && speaks_sixel(Tty.input);
        write_all(1, EnterSequence, sizeof EnterSequence - 1);
        return true;
    }

    ~Terminal() override { restore_terminal(); }

    void show(const Frame& f, const Status&) override {
        winsize ws = {};
        if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) ws.ws_col = 80, ws.ws_row = 24;
        out_.clear();
        if (ws.ws_col != size_.ws_col || ws.ws_row != size_.ws_row || ws.ws_xpixel != size_.ws_xpixel ||
            ws.ws_ypixel != size_.ws_ypixel)
            refit(ws);
        if (sixel_) draw_sixel(f);
        else draw_cells(f);
        write_all(1, out_.data(), out_.size());
    }

    Command pump() override {
        char keys[64];
        ssize_t n = Tty.input >= 0 ? read(Tty.input, keys, sizeof keys) : 0;
        return n > 0 && memchr(keys, 'q', size_t(n)) ? Command::quit : Command::none;
    }

private:
    struct Cell {
        uint32_t top, bottom;  // 0xRRGGBB
        bool operator==(const Cell&) const = default;
    };

    // The largest 4:3 area the terminal holds, centred. Half-block pixels
    // are square on cells twice as tall as wide, or as the terminal says.
    void refit(const winsize& ws) {
        size_ = ws;
        int cols = ws.ws_col, rows = ws.ws_row;
        double cell_aspect =
            ws.ws_xpixel && ws.ws_ypixel ? double(ws.ws_ypixel) / rows / (double(ws.ws_xpixel) / cols) : 2.0;
        // Width in cells of a 4:3 area `rows` cells tall.
        width_ = std::min(cols, int(rows * cell_aspect * 4 / 3));
        height_ = std::max(1, int(width_ * 3 / 4 / cell_aspect + 0.5));
        if (sixel_) height_ = std::min(height_, rows - 1);  // a sixel image on the last row would scroll
        left_ = (cols - width_) / 2;
        top_ = (rows - height_) / 2;
        cells_.assign(size_t(width_) * height_, Cell{});
        fresh_ = true;
        fg_ = bg_ = ~0u;
        out_ += "\033[0m\033[2J";
    }

    // Mean colour of each half-block pixel over the screen pixels it covers.
    void draw_cells(const Frame& f) {
        uint8_t rgb[256][3];
        rgb_palette(f, rgb);
        int w = width_, h = 2 * height_;
        for (int cy = 0; cy < height_; ++cy) {
            bool placed = false;
            for (int cx = 0; cx < w; ++cx) {
                Cell c = {mean(f, rgb, cx, 2 * cy, w, h), mean(f, rgb, cx, 2 * cy + 1, w, h)};
                Cell& old = cells_[size_t(cy) * w + cx];
                if (c == old && !fresh_) {
                    placed = false;
                    continue;
                }
                old = c;
                if (!placed) {
                    out_ += "\033[";
                    append_number(&out_, unsigned(top_ + cy + 1));
                    out_ += ';';
                    append_number(&out_, unsigned(left_ + cx + 1));
                    out_ += 'H';
                    placed = true;
                }
                if (c.top == c.bottom) {
                    colour(48, c.bottom, &bg_);
                    out_ += ' ';
                } else {
                    colour(38, c.top, &fg_);
                    colour(48, c.bottom, &bg_);
                    out_ += "\xe2\x96\x80";  // upper half block
                }
            }
        }
        fresh_ = false;
    }

    static uint32_t mean(const Frame& f, const uint8_t rgb[256][3], int x, int y, int w, int h) {
        int x0 = x * f.width / w, x1 = std::max(x0 + 1, (x + 1) * f.width / w);
        int y0 = y * f.height / h, y1 = std::max(y0 + 1, (y + 1) * f.height / h);
        uint32_t sum[3] = {0, 0, 0};
        for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx) {
                const uint8_t* p = rgb[f.pixels[sy * f.width + sx]];
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
        uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
        return (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
    }

    void colour(int which, uint32_t rgb, uint32_t* current) {
        if (*current == rgb) return;
        *current = rgb;
        out_ += "\033[";
        append_number(&out_, unsigned(which));
        out_ += ";2;";
        append_number(&out_, rgb >> 16);
        out_ += ';';
        append_number(&out_, (rgb >> 8) & 255);
        out_ += ';';
        append_number(&out_, rgb & 255);
        out_ += 'm';
    }

    // The area in terminal pixels, the indices scaled into it, six rows a band.
    void draw_sixel(const Frame& f) {
        int cell_w = size_.ws_xpixel ? size_.ws_xpixel / size_.ws_col : 10;
        int cell_h = size_.ws_ypixel ? size_.ws_ypixel / size_.ws_row : 20;
        int pw = std::min(width_ * cell_w, 4 * 320), ph = std::min(height_ * cell_h, pw * 3 / 4);
        pw = std::min(pw, ph * 4 / 3);
        pixels_.resize(size_t(pw) * ph);
        scale_indices(f, pw, ph, pixels_.data());
        int left = (size_.ws_col - (pw + cell_w - 1) / cell_w) / 2;  // centred as drawn, not as fitted
        out_ += "\033[";
        append_number(&out_, unsigned(top_ + 1));
        out_ += ';';
        append_number(&out_, unsigned(left + 1));
        out_ += "H\033P0;1;0q\"1;1;";
        append_number(&out_, unsigned(pw));
        out_ += ';';
        append_number(&out_, unsigned(ph));
        for (int i = 0; i < 256; ++i) {  // the DAC's 0..63 as sixel's 0..100
            out_ += '#';
            append_number(&out_, unsigned(i));
            out_ += ";2";
            for (int c = 0; c < 3; ++c) {
                out_ += ';';
                append_number(&out_, unsigned((f.dac[i][c] * 200 + 63) / 126));
            }
        }
        std::vector<uint8_t>& masks = masks_;
        masks.resize(size_t(pw));
        for (int band = 0; band < ph; band += 6) {
            bool used[256] = {};
            int rows = std::min(6, ph - band);
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < pw; ++x) used[pixels_[size_t(band + r) * pw + x]] = true;
            bool first = true;
            for (int c = 0; c < 256; ++c) {
                if (!used[c]) continue;
                for (int x = 0; x < pw; ++x) {
                    uint8_t m = 0;
                    for (int r = 0; r < rows; ++r) m |= uint8_t(pixels_[size_t(band + r) * pw + x] == c) << r;
                    masks[size_t(x)] = m;
                }
                if (!first) out_ += '$';
                first = false;
                out_ += '#';
                append_number(&out_, unsigned(c));
                for (int x = 0; x < pw;) {
                    int run = 1;
                    while (x + run < pw && masks[size_t(x + run)] == masks[size_t(x)]) ++run;
                    char ch = char(63 + masks[size_t(x)]);
                    if (run > 3) {
                        out_ += '!';
                        append_number(&out_, unsigned(run));
                        out_ += ch;
                    } else {
                        out_.append(size_t(run), ch);
                    }
                    x += run;
                }
            }
            out_ += '-';
        }
        out_ += "\033\\";
    }

    bool sixel_ = false;
    winsize size_ = {};
    int width_ = 0, height_ = 0, left_ = 0, top_ = 0;  // the area, in cells
    std::vector<Cell> cells_;                          // what the terminal shows now
    bool fresh_ = true;                                // the area was cleared: send every cell
    uint32_t fg_ = ~0u, bg_ = ~0u;                     // the colours last set
    std::string out_;
    std::vector<uint8_t> pixels_, masks_;
};

}  // namespace

void restore_terminal() {
    if (!Tty.changed.exchange(false)) return;
    write_all(1, LeaveSequence, sizeof LeaveSequence - 1);
    if (Tty.have_termios) tcsetattr(Tty.input, TCSANOW, &Tty.saved);
}

std::unique_ptr<Display> open_terminal(const Options&, std::string* error) {
    auto t = std::make_unique<Terminal>();
    if (!t->open(error)) return nullptr;
    return t;
}

}  // namespace monitor
