// terminal.cpp: the screen drawn in the terminal (--display terminal).
//
// The screen is fitted to the terminal at 4:3 (terminal_fit), centred on
// black, and refitted when the size changes. It goes out in the form the
// terminal speaks (terminal_detect): quadrant symbols in truecolor, 256,
// 16 or 8 colours (terminal_symbols, terminal_colours), only the cells
// that changed; or a sixel, kitty or iTerm2 image when the screen changed
// (terminal_sixel, terminal_kitty, terminal_iterm2).
//
// The terminal never holds the host up (terminal_tty): the rest of a
// frame the terminal cannot take at once follows when it can, and frames
// that come meanwhile are skipped but the newest; a sequence is never left
// half sent.
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "commands.h"
#include "frontend.h"
#include "options.h"
#include "scaling.h"
#include "terminal_colours.h"
#include "terminal_detect.h"
#include "terminal_iterm2.h"
#include "terminal_keys.h"
#include "terminal_kitty.h"
#include "terminal_sixel.h"
#include "terminal_symbols.h"
#include "terminal_tty.h"

namespace monitor {
namespace {

constexpr auto LoneEsc = std::chrono::milliseconds(50);  // an Esc with nothing after is the key

// The cells a text takes: one a character of its UTF-8.
int cells_of(const std::string& text) {
    int n = 0;
    for (unsigned char c : text) n += (c & 0xc0) != 0x80;
    return n;
}

class Terminal : public Display {
public:
    bool open(const Options& options, std::string* error) {
        if (!take_terminal(error)) return false;
        TerminalSpeech speech = detect_terminal(options, environ, ask_attributes);
        info_ = speech.info;
        mode_ = speech.mode;
        colors_ = speech.colors;
        pen_ = Pen(colors_);
        return true;
    }

    ~Terminal() override {
        restore_terminal();
        if (info_) chafa_term_info_unref(info_);
    }

    // While the terminal still takes an earlier frame, the newest is kept
    // and drawn when it is done; the ones before it are skipped.
    void show(const Frame& f, const Status& status) override {
        if (flush()) return draw(f, status);
        *owed_ = f;
        owed_status_ = status;
        owing_ = true;
    }

    Command pump() override {
        if (terminal_continued()) {  // stopped and continued: all again, from the newest frame
            cols_ = 0;
            pending_.clear();
            sent_ = 0;
            if (!owing_ && have_last_) *owed_ = *last_, owed_status_ = last_status_, owing_ = true;
        }
        if (flush() && owing_) draw(*owed_, owed_status_);
        if (keys_.size() < 64) keys_ += read_terminal();
        auto now = std::chrono::steady_clock::now();
        if (!keys_.empty() && keys_.size() != waiting_size_) waiting_size_ = keys_.size(), waiting_since_ = now;
        for (const std::string& key : parse_terminal_keys(&keys_, now - waiting_since_ >= LoneEsc))
            commands_.push_back(command_for_key(View::terminal, key));
        if (keys_.empty()) waiting_size_ = 0;
        while (!commands_.empty()) {
            Command c = commands_.front();
            commands_.erase(commands_.begin());
            if (c != Command::none) return c;
        }
        return Command::none;
    }

private:
    void draw(const Frame& f, const Status& status) {
        owing_ = false;
        int cols, rows, xp, yp;
        terminal_size(&cols, &rows, &xp, &yp);
        out_.clear();
        bool refitted = cols != cols_ || rows != rows_ || xp != xp_ || yp != yp_;
        if (refitted) refit(cols, rows, xp, yp);
        std::string line = status.shown() ? status_line(status) : "";
        if (status_width_ > cells_of(line)) erase_status();  // gone, or narrower: no old letters left over
        bool changed = refitted || !have_last_ || memcmp(f.dac, last_->dac, sizeof f.dac) != 0 ||
                       f.width != last_->width || f.height != last_->height ||
                       memcmp(f.pixels, last_->pixels, size_t(f.width) * f.height) != 0;
        if (changed) *last_ = f, have_last_ = true;
        last_status_ = status;
        if (mode_ == TerminalMode::symbols) {
            if (changed) symbol_cells(f, fit_.width, fit_.height, colors_, &next_);
            send_changed_cells(next_, fit_, &cells_, &pen_, &out_);
        } else if (changed) {
            move_to(&out_, fit_.top, fit_.left);
            if (mode_ == TerminalMode::sixel) encode_sixel(f, fit_.picture_w, fit_.picture_h, &out_);
            else if (mode_ == TerminalMode::kitty) encode_kitty(f, fit_, &out_);
            else encode_iterm2(f, fit_, info_, &out_);
        }
        if (!line.empty()) draw_status(line);
        pending_.swap(out_);
        sent_ = 0;
        flush();
    }

    // Sends what the terminal takes now of the frame begun; true when all of it is out.
    bool flush() {
        if (sent_ < pending_.size()) sent_ += write_within(pending_.data() + sent_, pending_.size() - sent_, 0);
        set_unsent(pending_.data() + sent_, pending_.size() - sent_);
        return sent_ == pending_.size();
    }

    void refit(int cols, int rows, int xp, int yp) {
        cols_ = cols, rows_ = rows, xp_ = xp, yp_ = yp;
        fit_ = fit_terminal(mode_, cols, rows, xp, yp);
        cells_.assign(size_t(fit_.width) * fit_.height, UnknownCell);  // none sent yet
        next_.assign(cells_.size(), Cell{' ', -1, raw_black(colors_)});
        status_width_ = 0;
        pen_.clear_screen(&out_, raw_black(colors_));  // the area around the picture black too
    }

    // The window's status line as text for the bottom row; without the
    // program's name when the row is too narrow for it.
    std::string status_line(const Status& s) const {
        std::string text = " " + s.text() + " ";
        if (cells_of(text) > cols_) {
            Status bare = s;
            bare.program.clear();
            text = " " + bare.text() + " ";
        }
        return text;
    }

    void draw_status(const std::string& text) {
        status_width_ = std::min(cells_of(text), cols_);
        move_to(&out_, rows_ - 1, 0);
        pen_.colour(&out_, true, raw_white(colors_));
        pen_.colour(&out_, false, raw_black(colors_));
        out_.append(text, 0, cells_of(text) <= cols_ ? text.size() : size_t(status_width_));
    }

    // Black where the status was; the cells under it are sent again.
    void erase_status() {
        move_to(&out_, rows_ - 1, 0);
        pen_.colour(&out_, false, raw_black(colors_));
        out_.append(size_t(status_width_), ' ');
        int cy = rows_ - 1 - fit_.top;
        if (mode_ == TerminalMode::symbols && cy >= 0 && cy < fit_.height)
            for (int cx = 0; cx < fit_.width; ++cx)
                if (fit_.left + cx < status_width_) cells_[size_t(cy) * fit_.width + cx] = UnknownCell;
        status_width_ = 0;
    }

    ChafaTermInfo* info_ = nullptr;
    TerminalMode mode_ = TerminalMode::symbols;
    TerminalColors colors_ = TerminalColors::truecolor;
    Pen pen_{TerminalColors::truecolor};

    int cols_ = 0, rows_ = 0, xp_ = 0, yp_ = 0;  // the terminal's size as last fitted
    TerminalFit fit_;
    std::vector<Cell> cells_, next_;  // what the terminal shows now; the frame's cells
    int status_width_ = 0;            // the status line's cells on the bottom row

    std::unique_ptr<Frame> last_ = std::make_unique<Frame>();  // the screen last drawn
    bool have_last_ = false;
    Status last_status_;

    std::string out_, pending_;  // the frame being built; the frame being sent
    size_t sent_ = 0;            // of pending_
    std::unique_ptr<Frame> owed_ = std::make_unique<Frame>();  // the newest frame, while the terminal was busy
    Status owed_status_;
    bool owing_ = false;

    std::string keys_;  // read, not yet taken
    size_t waiting_size_ = 0;
    std::chrono::steady_clock::time_point waiting_since_;
    std::vector<Command> commands_;
};

}  // namespace

std::unique_ptr<Display> open_terminal(const Options& options, std::string* error) {
    auto t = std::make_unique<Terminal>();
    if (!t->open(options, error)) return nullptr;
    return t;
}

}  // namespace monitor
