// terminal.cpp: the screen drawn in the terminal (--display terminal).
//
// The screen is fitted to the terminal at 4:3, centred on black, and
// refitted when the size changes. It goes out in the form the terminal
// speaks: block symbols in truecolor, 256, 16 or 8 colours, or a sixel,
// kitty or iTerm2 image; libchafa's database of terminals and the
// terminal's answer to the attribute query choose the form and colours.
//
// Symbols: each cell is split into quadrants, each quadrant the mean of
// the lit pixels it covers (black only when none is), so a dot or a line
// one pixel thin keeps its colour at any size; the cell is the quadrant
// symbol whose two colours match its quadrants best, and only cells that
// changed are sent. (chafa picks the same symbols from the same quadrants
// at 50 to 90 times the CPU.) Kitty images are our own, zlib-compressed
// (a flat screen shrinks a hundredfold); iTerm2 images are chafa's.
// Sixel images are our own, with the DAC as the colour registers, exact
// (chafa's palette, built from a sample of the pixels, shifts or loses
// single dots). An image is sent when the screen changed.
//
// The terminal never holds the host up: frames go out through a
// non-blocking descriptor of their own, the rest of a frame the terminal
// cannot take at once follows when it can, and frames that come meanwhile
// are skipped; a sequence is never left half sent. The terminal is put
// back on every way out: by the main flow when the show ends (a signal or
// a crashing guest ends it there too), at exit, and from the handlers of
// the host's own fatal signals and SIGQUIT, waiting a bounded time for a
// terminal that takes nothing.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chafa.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "device.h"
#include "frontend.h"
#include "options.h"
#include "scaling.h"

namespace monitor {
namespace {

// What restore_terminal needs, kept where a signal handler can reach it.
struct {
    std::atomic<bool> changed{false};
    bool have_termios = false;
    int input = -1;
    int output = -1;  // the terminal opened again, not blocking
    termios saved = {};
} Tty;

// The ST first ends an image or sequence cut short by a signal.
constexpr char LeaveSequence[] = "\033\\\033[0m\033[?25h\033[?1049l";
constexpr int RestoreWaitMs = 500;  // for a terminal that takes nothing

// The symbol cells are capped where they would only repeat pixels (and a
// pty claiming 65535x65535 cells costs no more); images at 4 pixels a pixel.
constexpr int MaxColumns = 320, MaxRows = 100, MaxImageWidth = 4 * GraphicsWidth;
constexpr auto LoneEsc = std::chrono::milliseconds(50);  // an Esc with nothing after is the key

// Writes what the terminal takes now; returns how much that was.
size_t write_some(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(Tty.output, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// Writes as much as the terminal takes within `ms`; returns how much that
// was. Safe in a signal handler.
size_t write_within(const char* data, size_t size, int ms) {
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    int64_t end_ns = end.tv_sec * 1000000000ll + end.tv_nsec + ms * 1000000ll;
    for (size_t done = 0;;) {
        done += write_some(data + done, size - done);
        if (done == size) return done;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left_ns = end_ns - (now.tv_sec * 1000000000ll + now.tv_nsec);
        pollfd p = {Tty.output, POLLOUT, 0};
        if (left_ns <= 0 || (poll(&p, 1, int(left_ns / 1000000 + 1)) < 0 && errno != EINTR) ||
            (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return done;
    }
}

void on_fatal_signal(int sig) {
    int saved_errno = errno;
    restore_terminal();
    errno = saved_errno;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Asks the terminal for its attributes; a 4 among them means sixel.
bool speaks_sixel(int input) {
    write_within("\033[c", 3, 200);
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

// The terminal's cell in pixels, or a usual 10x20 where it reports none or
// nonsense (fewer pixels than cells, a cell flatter than square).
void cell_pixels(const winsize& ws, int* w, int* h) {
    *w = ws.ws_col ? ws.ws_xpixel / ws.ws_col : 0;
    *h = ws.ws_row ? ws.ws_ypixel / ws.ws_row : 0;
    if (*w < 2 || *w > 64 || *h < *w || *h > 4 * *w) *w = 10, *h = 20;
}

// The bytes of a key sequence at the start of `s` (which starts with Esc),
// or 0 while it is incomplete: CSI and SS3 keys, the terminal's answers,
// Alt with a key. A second Esc means the first was a key of its own.
size_t sequence_length(const std::string& s) {
    if (s.size() < 2) return 0;
    char kind = s[1];
    if (kind == '\033') return 1;
    if (kind == '[') {
        for (size_t i = 2; i < s.size(); ++i)
            if (s[i] >= 0x40 && s[i] <= 0x7e) return i + 1;
        return 0;
    }
    if (kind == 'O') return s.size() >= 3 ? 3 : 0;
    if (kind == 'P' || kind == ']' || kind == '_') {  // strings, up to ST or BEL
        for (size_t i = 2; i < s.size(); ++i) {
            if (s[i] == '\a') return i + 1;
            if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
        }
        return 0;
    }
    return 2;
}

void append_number(std::string* out, unsigned v) {
    char digits[12];
    int n = 0;
    do digits[n++] = char('0' + v % 10);
    while ((v /= 10) > 0);
    while (n > 0) out->push_back(digits[--n]);
}

void append_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xc0 | c >> 6));
        out->push_back(char(0x80 | (c & 63)));
    } else {
        out->push_back(char(0xe0 | c >> 12));
        out->push_back(char(0x80 | (c >> 6 & 63)));
        out->push_back(char(0x80 | (c & 63)));
    }
}

class Terminal : public Display {
public:
    bool open(const Options& options, std::string* error) {
        if (!isatty(1)) {
            *error = "--display terminal: standard output is not a terminal";
            return false;
        }
        // A description of our own, so not blocking changes nothing for the shell.
        Tty.output = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Tty.output < 0) {
            *error = std::string("--display terminal: cannot open the terminal: ") + strerror(errno);
            return false;
        }
        Tty.input = isatty(0) ? 0 : -1;
        if (Tty.input >= 0 && tcgetattr(Tty.input, &Tty.saved) == 0) {
            Tty.have_termios = true;
            termios raw = Tty.saved;
            raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // keys are not echoed over the picture; Ctrl-C still signals
            raw.c_iflag &= ~tcflag_t(IXON);           // Ctrl-S does not stop the output
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // no stopping with the terminal taken over
            raw.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ comes as a key and quits like q
            tcsetattr(Tty.input, TCSANOW, &raw);
        }
        Tty.changed = true;
        atexit(restore_terminal);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) signal(sig, on_fatal_signal);

        info_ = chafa_term_db_detect(chafa_term_db_get_default(), environ);
        mode_ = options.terminal_mode;
        if (mode_ == TerminalMode::automatic)
            mode_ = has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ? TerminalMode::kitty
                    : (Tty.input >= 0 && speaks_sixel(Tty.input)) || has(CHAFA_TERM_SEQ_BEGIN_SIXELS)
                        ? TerminalMode::sixel
                    : has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE) ? TerminalMode::iterm2
                                                             : TerminalMode::symbols;
        if (mode_ != TerminalMode::symbols) {
            // What the database lacks for the form (a terminal that answered
            // sixel, a form asked for) comes from a terminal in it that speaks it.
            char* speaker[2] = {const_cast<char*>(mode_ == TerminalMode::sixel   ? "TERM=mlterm"
                                                  : mode_ == TerminalMode::kitty ? "TERM=xterm-kitty"
                                                                                 : "TERM_PROGRAM=iTerm.app"),
                                nullptr};
            ChafaTermInfo* source = chafa_term_db_detect(chafa_term_db_get_default(), speaker);
            chafa_term_info_supplement(info_, source);
            chafa_term_info_unref(source);
        }
        colors_ = options.terminal_colors;
        if (colors_ == TerminalColors::automatic) {
            const char* colorterm = getenv("COLORTERM");
            bool direct = colorterm && (!strcmp(colorterm, "truecolor") || !strcmp(colorterm, "24bit"));
            colors_ = direct || has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) ? TerminalColors::truecolor
                      : has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)            ? TerminalColors::indexed256
                      : has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)             ? TerminalColors::indexed16
                                                                          : TerminalColors::indexed8;
        }
        // ECMA-48 counts black, red, green, yellow, blue, magenta, cyan, white; the palette blue first.
        uint8_t palette[256][3];
        device::default_palette(palette);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) text_colours_[i][c] = expand6(palette[(i & 8) + "\0\4\2\6\1\5\3\7"[i & 7]][c]);
        bool truecolor = colors_ == TerminalColors::truecolor;
        black_ = truecolor ? 0x000000 : colors_ == TerminalColors::indexed256 ? 16 : 0;
        white_ = truecolor ? 0xffffff : colors_ == TerminalColors::indexed256 ? 231 : 7;
        write_within("\033[?1049h\033[?25l", 14, RestoreWaitMs);  // own screen, no cursor
        return true;
    }

    ~Terminal() override {
        flush(RestoreWaitMs);
        restore_terminal();
        if (canvas_) chafa_canvas_unref(canvas_);
        if (info_) chafa_term_info_unref(info_);
    }

    // While the terminal still takes an earlier frame, the newest is kept
    // and drawn when it is done; the ones before it are skipped.
    void show(const Frame& f, const Status& status) override {
        if (flush(0)) return draw(f, status);
        if (!owed_) owed_ = std::make_unique<Frame>();
        *owed_ = f;
        owed_status_ = status;
        owing_ = true;
    }

    Command pump() override {
        if (flush(0) && owing_) {
            owing_ = false;
            draw(*owed_, owed_status_);
        }
        if (Tty.input >= 0 && keys_.size() < 64) {
            char buf[64];
            ssize_t n = read(Tty.input, buf, sizeof buf);
            if (n > 0) keys_.append(buf, size_t(n));
        }
        return next_command();
    }

private:
    struct Cell {
        uint32_t symbol;
        int32_t fg, bg;  // 0xRRGGBB or a palette index, as the colours chosen say; fg -1 for a space
        bool operator==(const Cell&) const = default;
    };

    void draw(const Frame& f, const Status& status) {
        owing_ = false;
        winsize ws = {};
        if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) ws.ws_col = 80, ws.ws_row = 24;
        out_.clear();
        bool refitted = ws.ws_col != size_.ws_col || ws.ws_row != size_.ws_row || ws.ws_xpixel != size_.ws_xpixel ||
                        ws.ws_ypixel != size_.ws_ypixel;
        if (refitted) refit(ws);
        if (!status.paused && status_width_ > 0) erase_status();
        bool changed = !same_as_last(f) || refitted;
        if (mode_ == TerminalMode::symbols) draw_symbols(f, changed);
        else if (changed) draw_image(f);
        if (status.paused) draw_status(status);
        pending_.swap(out_);
        sent_ = 0;
        flush(0);
    }

    bool has(ChafaTermSeq seq) { return chafa_term_info_have_seq(info_, seq); }

    // Sends what the terminal takes of the frame begun, waiting up to `ms`;
    // true when all of it is out.
    bool flush(int ms) {
        if (sent_ < pending_.size()) sent_ += write_within(pending_.data() + sent_, pending_.size() - sent_, ms);
        return sent_ == pending_.size();
    }

    // One command from the keys read so far.
    Command next_command() {
        auto now = std::chrono::steady_clock::now();
        while (!keys_.empty()) {
            unsigned char c = uint8_t(keys_[0]);
            if (c == '\033') {
                size_t n = sequence_length(keys_);
                if (n == 0) {  // an Esc alone, or the start of a sequence still coming
                    if (!esc_pending_) esc_pending_ = true, esc_at_ = now;
                    if (now - esc_at_ < LoneEsc) return Command::none;
                    bool lone = keys_.size() == 1;
                    keys_.clear();
                    esc_pending_ = false;
                    if (lone) return command_for_key(View::terminal, "Escape");
                    continue;
                }
                esc_pending_ = false;
                keys_.erase(0, n);
                if (n == 1) return command_for_key(View::terminal, "Escape");  // Esc, then another Esc
                continue;
            }
            keys_.erase(0, 1);
            const char name[2] = {char(c), 0};
            Command command = command_for_key(View::terminal, c == ' '    ? "space"
                                                              : c == 0x1c ? "Ctrl+\\"
                                                              : c == 0x03 ? "Ctrl+C"
                                                                          : name);
            if (command != Command::none) return command;
        }
        return Command::none;
    }

    // The largest 4:3 area the terminal holds, centred. Symbol cells are as
    // tall as the terminal's cells are (twice their width when it does not
    // say); an image leaves the last row free, as one there would scroll.
    void refit(const winsize& ws) {
        size_ = ws;
        int cell_w, cell_h;
        cell_pixels(ws, &cell_w, &cell_h);
        int cols = ws.ws_col, rows = ws.ws_row;
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        if (mode_ == TerminalMode::symbols) {
            double aspect = double(cell_h) / cell_w;
            int fit_cols = std::min(cols, MaxColumns), fit_rows = std::min(rows, MaxRows);
            width_ = std::clamp(int(fit_rows * aspect * 4 / 3), 1, fit_cols);
            height_ = std::clamp(int(width_ * 3 / (4 * aspect) + 0.5), 1, fit_rows);
            canvas_w_ = canvas_h_ = 0;  // no chafa canvas
        } else {
            int usable_rows = std::max(1, rows - 1);
            picture_w_ = std::max(4, std::min({cols * cell_w, usable_rows * cell_h * 4 / 3, MaxImageWidth}));
            picture_h_ = picture_w_ * 3 / 4;
            width_ = (picture_w_ + cell_w - 1) / cell_w;
            height_ = (picture_h_ + cell_h - 1) / cell_h;
            canvas_w_ = width_ * cell_w, canvas_h_ = height_ * cell_h;
            if (mode_ == TerminalMode::sixel) canvas_w_ = canvas_h_ = 0;  // our own encoder's
            chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
            chafa_canvas_config_set_pixel_mode(config, mode_ == TerminalMode::kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                    : CHAFA_PIXEL_MODE_ITERM2);
            rows = usable_rows;
        }
        chafa_canvas_config_set_geometry(config, width_, height_);
        chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
        chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
        chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
        chafa_canvas_config_set_bg_color(config, 0x000000);
        if (canvas_) chafa_canvas_unref(canvas_);
        canvas_ = mode_ == TerminalMode::iterm2 ? chafa_canvas_new(config) : nullptr;
        chafa_canvas_config_unref(config);

        left_ = (cols - width_) / 2;
        top_ = (rows - height_) / 2;
        image_.assign(size_t(canvas_w_) * canvas_h_ * 4, 0);
        for (size_t i = 3; i < image_.size(); i += 4) image_[i] = 255;  // opaque black
        cells_.assign(size_t(width_) * height_, Cell{0, -1, -1});       // none sent yet
        next_.assign(cells_.size(), Cell{' ', -1, black_});
        fg_ = bg_ = -1;
        status_width_ = 0;
        out_ += "\033[0m";
        colour(false, black_);
        out_ += "\033[2J";  // the whole screen black, the area around the picture too
    }

    bool same_as_last(const Frame& f) {
        size_t n = size_t(f.width) * f.height;
        bool same = f.width == last_width_ && f.height == last_height_ && !memcmp(f.dac, last_dac_, sizeof last_dac_) &&
                    last_pixels_.size() == n && !memcmp(f.pixels, last_pixels_.data(), n);
        if (!same) {
            last_width_ = f.width, last_height_ = f.height;
            memcpy(last_dac_, f.dac, sizeof last_dac_);
            last_pixels_.assign(f.pixels, f.pixels + n);
        }
        return same;
    }

    // Each cell as its best quadrant symbol; then the cells that differ
    // from what the terminal shows.
    void draw_symbols(const Frame& f, bool changed) {
        if (changed) {
            uint8_t rgb[256][3];
            rgb_palette(f, rgb);
            int gw = 2 * width_, gh = 2 * height_;
            // The mean of the lit pixels under each quadrant, a row of cells at a time.
            std::vector<uint32_t>& row = quadrant_row_;
            row.resize(size_t(2 * gw));
            for (int cy = 0; cy < height_; ++cy) {
                for (int half = 0; half < 2; ++half) {
                    int gy = 2 * cy + half;
                    int y0 = gy * f.height / gh, y1 = std::max(y0 + 1, (gy + 1) * f.height / gh);
                    for (int gx = 0; gx < gw; ++gx) {
                        int x0 = gx * f.width / gw, x1 = std::max(x0 + 1, (gx + 1) * f.width / gw);
                        uint32_t sum[3] = {0, 0, 0}, lit = 0;
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x) {
                                const uint8_t* p = rgb[f.pixels[y * f.width + x]];
                                if ((p[0] | p[1] | p[2]) == 0) continue;
                                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                                ++lit;
                            }
                        uint32_t mean = 0;
                        for (int c = 0; c < 3 && lit; ++c) mean = mean << 8 | (sum[c] + lit / 2) / lit;
                        row[size_t(half * gw + gx)] = mean;
                    }
                }
                for (int cx = 0; cx < width_; ++cx) {
                    uint32_t q[4] = {row[size_t(2 * cx)], row[size_t(2 * cx + 1)], row[size_t(gw + 2 * cx)],
                                     row[size_t(gw + 2 * cx + 1)]};
                    next_[size_t(cy) * width_ + cx] = encode(q);
                }
            }
        }
        for (int cy = 0; cy < height_; ++cy) {
            bool placed = false;
            for (int cx = 0; cx < width_; ++cx) {
                const Cell& c = next_[size_t(cy) * width_ + cx];
                Cell& old = cells_[size_t(cy) * width_ + cx];
                if (c == old) {
                    placed = false;
                    continue;
                }
                old = c;
                if (!placed) move_to(top_ + cy, left_ + cx);
                placed = true;
                if (c.fg >= 0) colour(true, c.fg);
                colour(false, c.bg);
                append_utf8(&out_, c.symbol);
            }
        }
    }

    // The quadrant symbol and two colours nearest to the four quadrants
    // (upper left, upper right, lower left, lower right), of the 7 ways to
    // split them in two; the darker colour is the background.
    Cell encode(const uint32_t q[4]) {
        // The symbol with the quadrants of bits 1, 2, 4, 8 in the foreground.
        static constexpr uint32_t Symbols[16] = {' ',    0x2598, 0x259d, 0x2580, 0x2596, 0x258c, 0x259e, 0x259b,
                                                 0x2597, 0x259a, 0x2590, 0x259c, 0x2584, 0x2599, 0x259f, 0x2588};
        auto channel = [](uint32_t c, int k) { return int(c >> (16 - 8 * k) & 255); };
        int best_mask = 0, best_error = INT32_MAX;
        uint32_t best_fg = 0, best_bg = q[0];
        if (q[0] != q[1] || q[0] != q[2] || q[0] != q[3]) {
            for (int mask = 1; mask < 8; ++mask) {  // the lower right stays in the background
                uint32_t mean[2] = {0, 0};
                int error = 0;
                for (int k = 0; k < 3; ++k) {
                    int sum[2] = {0, 0}, n[2] = {0, 0};
                    for (int i = 0; i < 4; ++i) {
                        int side = mask >> i & 1;
                        sum[side] += channel(q[i], k);
                        ++n[side];
                    }
                    int m[2] = {(sum[0] + n[0] / 2) / n[0], (sum[1] + n[1] / 2) / n[1]};
                    for (int i = 0; i < 4; ++i) {
                        int d = channel(q[i], k) - m[mask >> i & 1];
                        error += d * d;
                    }
                    mean[0] = mean[0] << 8 | uint32_t(m[0]), mean[1] = mean[1] << 8 | uint32_t(m[1]);
                }
                if (error < best_error) best_error = error, best_mask = mask, best_fg = mean[1], best_bg = mean[0];
            }
            auto luma = [&](uint32_t c) { return 2 * channel(c, 0) + 3 * channel(c, 1) + channel(c, 2); };
            if (luma(best_fg) < luma(best_bg)) std::swap(best_fg, best_bg), best_mask ^= 15;
        }
        Cell c = {Symbols[best_mask], quantise(best_fg), quantise(best_bg)};
        if (c.fg == c.bg) c.symbol = ' ';
        if (c.symbol == ' ') c.fg = -1;
        return c;
    }

    // A colour as the nearest the colours chosen can say: itself; the
    // nearest of the 6x6x6 cube and the grey ramp of the 256 (the 16 below
    // them differ from terminal to terminal); or of the 16 or 8 colours of
    // ECMA-48, here the text colours of the default palette.
    int32_t quantise(uint32_t rgb) const {
        int r = int(rgb >> 16), g = int(rgb >> 8 & 255), b = int(rgb & 255);
        auto distance = [&](int r2, int g2, int b2) {
            return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
        };
        if (colors_ == TerminalColors::truecolor) return int32_t(rgb);
        if (colors_ == TerminalColors::indexed256) {
            auto step = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
            auto level = [](int i) { return i ? 55 + 40 * i : 0; };
            int cube = 16 + 36 * step(r) + 6 * step(g) + step(b);
            int grey = std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
            return distance(level(step(r)), level(step(g)), level(step(b))) <=
                           distance(8 + 10 * grey, 8 + 10 * grey, 8 + 10 * grey)
                       ? cube
                       : 232 + grey;
        }
        int n = colors_ == TerminalColors::indexed16 ? 16 : 8, best = 0;
        for (int i = 1; i < n; ++i) {
            const uint8_t* c = text_colours_[i];
            const uint8_t* d = text_colours_[best];
            if (distance(c[0], c[1], c[2]) < distance(d[0], d[1], d[2])) best = i;
        }
        return best;
    }

    // The screen scaled by whole pixels into the picture, on black in the
    // cells' rest; chafa encodes it in the form chosen.
    void draw_image(const Frame& f) {
        indices_.resize(size_t(picture_w_) * picture_h_);
        scale_indices(f, picture_w_, picture_h_, indices_.data());
        move_to(top_, left_);
        if (mode_ == TerminalMode::sixel) return draw_sixel(f);
        uint8_t rgb[256][3];
        rgb_palette(f, rgb);
        for (int y = 0; y < picture_h_; ++y)
            for (int x = 0; x < picture_w_; ++x) {
                uint8_t* px = &image_[(size_t(y) * canvas_w_ + x) * 4];
                memcpy(px, rgb[indices_[size_t(y) * picture_w_ + x]], 3);
                px[3] = 255;
            }
        if (mode_ == TerminalMode::kitty) return draw_kitty();
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, image_.data(), canvas_w_, canvas_h_,
                                     canvas_w_ * 4);
        GString* image = chafa_canvas_print(canvas_, info_);
        out_.append(image->str, image->len);
        g_string_free(image, TRUE);
    }

    // The canvas as a kitty image, zlib-compressed (the screen's flat areas
    // shrink it many times over), over the cells' area: the last frame's
    // image goes first.
    void draw_kitty() {
        uLongf size = compressBound(uLong(image_.size()));
        zipped_.resize(size);
        compress2(zipped_.data(), &size, image_.data(), uLong(image_.size()), 1);
        static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string& b64 = base64_;
        b64.clear();
        for (uLongf i = 0; i < size; i += 3) {
            uint32_t v = uint32_t(zipped_[i]) << 16 | (i + 1 < size ? zipped_[i + 1] << 8 : 0) |
                         (i + 2 < size ? zipped_[i + 2] : 0);
            for (int k = 0; k < 4; ++k) b64 += i + uLongf(k) <= size ? Digits[v >> (18 - 6 * k) & 63] : '=';
        }
        out_ += "\033_Ga=d,d=A\033\\";
        std::string head = "\033_Ga=T,f=32,o=z,s=" + std::to_string(canvas_w_) + ",v=" + std::to_string(canvas_h_) +
                           ",c=" + std::to_string(width_) + ",r=" + std::to_string(height_) + ",";
        for (size_t at = 0; at == 0 || at < b64.size(); at += 4096) {  // in chunks of 4096
            out_ += at ? "\033_G" : head;
            out_ += at + 4096 < b64.size() ? "m=1;" : "m=0;";
            out_.append(b64, at, 4096);
            out_ += "\033\\";
        }
    }

    // The scaled indices as a sixel image whose colour registers are the
    // DAC, six rows a band, each colour of a band one run-length row.
    void draw_sixel(const Frame& f) {
        int pw = picture_w_, ph = picture_h_;
        out_ += "\033P0;1;0q\"1;1;";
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
        masks_.resize(size_t(pw));
        for (int band = 0; band < ph; band += 6) {
            bool used[256] = {};
            int rows = std::min(6, ph - band);
            const uint8_t* pixels = &indices_[size_t(band) * pw];
            for (int i = 0; i < rows * pw; ++i) used[pixels[i]] = true;
            bool first = true;
            for (int c = 0; c < 256; ++c) {
                if (!used[c]) continue;
                for (int x = 0; x < pw; ++x) {
                    uint8_t m = 0;
                    for (int r = 0; r < rows; ++r) m |= uint8_t(pixels[r * pw + x] == c) << r;
                    masks_[size_t(x)] = m;
                }
                if (!first) out_ += '$';
                first = false;
                out_ += '#';
                append_number(&out_, unsigned(c));
                for (int x = 0; x < pw;) {
                    int run = 1;
                    while (x + run < pw && masks_[size_t(x + run)] == masks_[size_t(x)]) ++run;
                    char ch = char(63 + masks_[size_t(x)]);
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

    // The window's status line ("PAUSED" and the frame number) as text, on
    // the bottom row.
    void draw_status(const Status& s) {
        std::string text = " " + status_line(s, 0, 0).text + " ";
        status_width_ = std::min(int(text.size()), int(size_.ws_col));
        move_to(size_.ws_row - 1, 0);
        colour(true, white_);
        colour(false, black_);
        out_.append(text, 0, size_t(status_width_));
    }

    // Black where the status was; the cells under it are sent again.
    void erase_status() {
        move_to(size_.ws_row - 1, 0);
        colour(false, black_);
        out_.append(size_t(status_width_), ' ');
        int cy = size_.ws_row - 1 - top_;
        if (mode_ == TerminalMode::symbols && cy >= 0 && cy < height_)
            for (int cx = 0; cx < width_; ++cx)
                if (left_ + cx < status_width_) cells_[size_t(cy) * width_ + cx] = Cell{0, -1, -1};
        status_width_ = 0;
    }

    void move_to(int row, int col) {
        out_ += "\033[";
        append_number(&out_, unsigned(row + 1));
        out_ += ';';
        append_number(&out_, unsigned(col + 1));
        out_ += 'H';
    }

    // A raw colour of chafa's as the colours chosen say it.
    void colour(bool fg, int32_t c) {
        int32_t& current = fg ? fg_ : bg_;
        if (current == c) return;
        current = c;
        out_ += "\033[";
        if (colors_ == TerminalColors::truecolor) {
            out_ += fg ? "38;2;" : "48;2;";
            append_number(&out_, unsigned(c >> 16 & 255));
            out_ += ';';
            append_number(&out_, unsigned(c >> 8 & 255));
            out_ += ';';
            append_number(&out_, unsigned(c & 255));
        } else if (colors_ == TerminalColors::indexed256) {
            out_ += fg ? "38;5;" : "48;5;";
            append_number(&out_, unsigned(c & 255));
        } else {
            append_number(&out_, unsigned((c & 15) < 8 ? (fg ? 30 : 40) + (c & 7) : (fg ? 90 : 100) + (c & 7)));
        }
        out_ += 'm';
    }

    ChafaTermInfo* info_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
    TerminalMode mode_ = TerminalMode::symbols;
    TerminalColors colors_ = TerminalColors::truecolor;
    int32_t black_ = 0, white_ = 0;  // as raw colours

    winsize size_ = {};
    int width_ = 0, height_ = 0, left_ = 0, top_ = 0;  // the area, in cells
    int canvas_w_ = 0, canvas_h_ = 0;                  // what chafa is given, in pixels
    int picture_w_ = 0, picture_h_ = 0;                // an image's picture in it
    std::vector<uint8_t> image_, indices_, masks_;     // RGBA; the scaled indices of an image; a sixel row
    std::vector<uint8_t> zipped_;                      // a kitty image, compressed
    std::string base64_;                               // and in base64
    std::vector<Cell> cells_, next_;                   // what the terminal shows now; the frame's cells
    std::vector<uint32_t> quadrant_row_;
    uint8_t text_colours_[16][3] = {};  // ECMA-48's colours 0..15 as the default palette's text colours
    int32_t fg_ = -1, bg_ = -1;         // the colours last set
    int status_width_ = 0;              // the status line's cells on the bottom row

    int last_width_ = 0, last_height_ = 0;  // the screen last drawn
    uint8_t last_dac_[256][3] = {};
    std::vector<uint8_t> last_pixels_;

    std::string out_, pending_;    // the frame being built; the frame being sent
    size_t sent_ = 0;              // of pending_
    std::unique_ptr<Frame> owed_;  // the newest frame, while the terminal was busy
    Status owed_status_;
    bool owing_ = false;

    std::string keys_;  // read, not yet taken
    bool esc_pending_ = false;
    std::chrono::steady_clock::time_point esc_at_;
};

}  // namespace

void restore_terminal() {
    if (!Tty.changed.exchange(false)) return;
    write_within(LeaveSequence, sizeof LeaveSequence - 1, RestoreWaitMs);
    if (Tty.have_termios) tcsetattr(Tty.input, TCSANOW, &Tty.saved);
}

std::unique_ptr<Display> open_terminal(const Options& options, std::string* error) {
    auto t = std::make_unique<Terminal>();
    if (!t->open(options, error)) return nullptr;
    return t;
}

}  // namespace monitor
