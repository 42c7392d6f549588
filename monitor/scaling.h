// scaling.h: where the screen lands in the window, and, where no graphics
// card scales, the window's pixels drawn by the processor straight from
// the screen's indices.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "changed_tiles.h"
#include "frame.h"
#include "frontend.h"
#include "crt.h"
#include "options.h"
#include "placement.h"

namespace monitor {

// The screen's place in the window: device/placement.h.
using device::Factors;
using device::integer_factors;
using device::place;
using device::Placement;
using device::Rect;
using device::intersect;

// The status line while paused ("PAUSED  FRAME 1234"), small, at the top
// left of a window of win_w x win_h: a black box and the lit cells of its
// letters, drawn in white over the picture.
struct StatusLine {
    std::string text;
    Rect box;
    std::vector<Rect> cells;
};
StatusLine status_line(const Status& s, int win_w, int win_h);

// A window pixel of 32 bits: 8-bit channels at these shifts, `opaque` set in each.
using device::PixelLayout;

// The window's pixels drawn in software. The rule is that of the two
// passes the window makes with a graphics card: nearest neighbour to
// whole blocks, then one bilinear step with weights in 128ths, each
// channel floored once at the end (as SDL's own software scaler does it).
// Every output column and row reads at most two source pixels; their
// weights are computed once per size. Keeps the screen last drawn and
// redraws only the blocks of source pixels whose colour changed. crt
// draws the look of crt.h in its rectangle, under the same rule.
class Painter {
public:
    // Draws `f`, and the status line while paused, into the window's
    // pixels (w x h, `pitch` bytes a row) in `layout`. *drawn receives the
    // rectangles drawn (none when nothing changed). A new size, scale,
    // layout or pixel buffer draws everything. Where more than `most`
    // pixels would be drawn, draws none and returns false: the next paint
    // draws them too.
    bool paint(const Frame& f, const Status& status, Scale scale, const PixelLayout& layout, uint32_t* pixels,
               int pitch, int w, int h, std::vector<Rect>* drawn, int64_t most = INT64_MAX);
    // The next paint draws everything.
    void invalidate() { valid_ = false; }

private:
    // One output column or row: the source pixels it reads and the weight
    // of the second, in 128ths.
    struct Tap {
        int first, second, weight;
        bool operator==(const Tap&) const = default;
    };
    static std::vector<Tap> taps(int src, int blocks, int out);
    void configure(Scale scale, const PixelLayout& layout, uint32_t* pixels, int pitch, int w, int h, int src_w,
                   int src_h);
    void draw(const Frame& f, Rect area);
    void draw_status(const StatusLine& line);
    // The window area whose pixels read any of source columns [x0, x1) and rows [y0, y1).
    Rect affected(int x0, int y0, int x1, int y1) const;
    struct Span {
        int lo, hi;
    };
    static std::vector<Span> reach(const std::vector<Tap>& taps, int src, int offset);

    bool valid_ = false;
    Scale scale_ = Scale::sharp;
    PixelLayout layout_;
    uint32_t* pixels_ = nullptr;
    int pitch_ = 0, w_ = 0, h_ = 0, src_w_ = 0, src_h_ = 0;
    Placement placement_;
    std::vector<Tap> columns_, rows_;
    std::vector<Span> column_reach_, row_reach_;  // per source column, row: the window columns, rows reading it
    std::unique_ptr<device::Crt> crt_;            // crt: the look's tables for this size
    std::vector<uint32_t> crt_source_;            // crt: the screen as 0xRRGGBB
    // What is on screen: indices, colours (0xRRGGBB) and status line.
    std::vector<uint8_t> shown_;
    uint32_t shown_rgb_[256] = {};
    StatusLine shown_status_;
    std::vector<Rect> changed_;
    std::vector<Rect> owed_;  // changed, not drawn yet (more than a paint's `most`)
    // The colours being drawn: packed in the window's layout, and as channels.
    uint32_t packed_[256] = {};
    int red_[256] = {}, green_[256] = {}, blue_[256] = {};
};

}  // namespace monitor
