// scaling.cpp: the window's geometry, its status line and the software
// painter.
#include "scaling.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace monitor {
namespace {

// Letters of our own, 3 wide and 5 tall: a row of three bits each, from
// the top, the high bit at the left.
struct Glyph {
    char c;
    uint8_t rows[5];
};
// Example: 'L' is {4, 4, 4, 4, 7}, four rows of 100 and one of 111, a stem at the left with a
// foot.
constexpr Glyph Font[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'M', {5, 7, 7, 5, 5}}, {'P', {7, 5, 7, 4, 4}},
    {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'U', {5, 5, 5, 5, 7}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {7, 4, 4, 4, 7}}, {'G', {7, 4, 5, 5, 7}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}},
    {'J', {1, 1, 1, 5, 7}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'Q', {2, 5, 5, 6, 3}}, {'T', {7, 2, 2, 2, 2}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}}, {'/', {1, 1, 2, 4, 4}}, {'-', {0, 0, 7, 0, 0}},
};

// The status line's words in the letters above: capitals, a dash for the dot
// between a file name and its name.
std::string in_capitals(std::string text) {
    // The dot is two bytes in UTF-8. Putting one byte in its place keeps one byte to a letter,
    // which status_line counts on when it spaces them.
    for (size_t at; (at = text.find("\u00b7")) != std::string::npos;) text.replace(at, 2, "-");
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

// Works out geometry only and draws nothing, so Rendered and Painter share one layout. Neither box
// nor cells are clipped to the window here.
StatusLine status_line(const Status& s, int win_w, int win_h) {
    StatusLine line;
    if (!s.shown()) return line;
    line.text = in_capitals(s.text());
    // Whole steps, at least 1: a 640 x 480 window gives 480 / 240 = 2.
    int unit = std::max(1, std::min(win_w, win_h) / 240);  // one pixel of the letters
    int pad = 2 * unit, n = int(line.text.size());
    // A letter takes three columns and a gap, except that the last has no gap. Six letters at unit
    // 2 have pad 4, so the box is 8 + 23 * 2 = 54 wide and 8 + 10 = 18 tall.
    line.box = {2 * unit, 2 * unit, 2 * pad + (4 * n - 1) * unit, 2 * pad + 5 * unit};
    for (int i = 0; i < n; ++i) {
        const Glyph* g =
            std::find_if(std::begin(Font), std::end(Font), [&](const Glyph& g) { return g.c == line.text[i]; });
        // A character without a glyph, such as a space, leaves its place blank, since the position
        // comes from i.
        if (g == std::end(Font)) continue;
        // 4 >> col tests the bits from the high one down, so column 0 is the left edge.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (g->rows[row] & (4 >> col))
                    line.cells.push_back(
                        {line.box.x + pad + (4 * i + col) * unit, line.box.y + pad + row * unit, unit, unit});
    }
    return line;
}

// For each output pixel, the two source pixels it mixes and the weight of the second in 128ths.
// With src 2, blocks 2 and out 3, step is 87381 and start 10923: the centres fall at 10923, 98304
// and 185685, which gives source 0 alone, both at weight 64, and source 1 alone.
std::vector<Painter::Tap> Painter::taps(int src, int blocks, int out) {
    // Output pixel i's centre in blown-up pixels, in 16.16 fixed point, as
    // SDL's software scaler places it: a step of blown / out, the first
    // centre half a step in, less half a pixel; clamped at both edges.
    std::vector<Tap> t(std::max(0, out));
    int blown = src * blocks;
    // Interpolation needs two neighbouring blown-up pixels; with fewer the taps stay as they were
    // constructed.
    if (out <= 0 || blown < 2) return t;
    int64_t step = (int64_t(blown) << 16) / out;
    int64_t start = (((step << 15) + 0x8000) >> 16) - 32768;
    for (int i = 0; i < out; ++i) {
        int64_t at = start + i * step;
        // A centre before the first pixel keeps index 0 and weight 0. One past the last pair takes
        // that pair with the full weight on its second pixel, so index + 1 stays inside the
        // source.
        int index = 0, weight = 0;
        if (at >= 0 && (at >> 16) > blown - 2) index = blown - 2, weight = 128;
        else if (at >= 0) index = int(at >> 16), weight = int(at >> 9) & 127;
        Tap& tap = t[size_t(i)];
        tap = {index / blocks, (index + 1) / blocks, weight};
        // A tap that reads one source pixel gets a single form, first equal to second and weight
        // 0. draw can then find equal rows by comparison, and reach counts no pixel that adds
        // nothing.
        if (tap.weight == 128) tap.first = tap.second;
        if (tap.weight == 0 || tap.first == tap.second) tap = {tap.first, tap.first, 0};
    }
    return t;
}

// The inverse of taps: for each source pixel, the half-open span of window positions that read it.
// Taps 0, 0 and 1, 1 at offset 10 give 10 to 12 and 12 to 14. A source pixel that nothing reads
// keeps hi below lo, which affected takes as empty.
std::vector<Painter::Span> Painter::reach(const std::vector<Tap>& taps, int src, int offset) {
    std::vector<Span> r(size_t(src), Span{INT_MAX, INT_MIN});
    for (int i = 0; i < int(taps.size()); ++i)
        for (int s : {taps[size_t(i)].first, taps[size_t(i)].second}) {
            r[size_t(s)].lo = std::min(r[size_t(s)].lo, offset + i);
            r[size_t(s)].hi = std::max(r[size_t(s)].hi, offset + i + 1);
        }
    return r;
}

// Rebuilds all that depends on the scale, the sizes or the buffer. paint calls it when any of
// these differ from the last time, and then redraws the whole window.
void Painter::configure(Scale scale, const PixelLayout& layout, uint32_t* pixels, int pitch, int w, int h, int src_w,
                        int src_h) {
    scale_ = scale;
    layout_ = layout;
    pixels_ = pixels;
    pitch_ = pitch;
    w_ = w;
    h_ = h;
    src_w_ = src_w;
    src_h_ = src_h;
    placement_ = place(scale, src_w, src_h, w, h);
    const Rect& r = placement_.rect;
    if (scale == Scale::crt) {
        // Kept when only the buffer or the pixel layout changed, since it depends on the sizes
        // alone.
        if (!crt_ || !crt_->sized(src_w, src_h, r.w, r.h)) crt_ = std::make_unique<device::Crt>(src_w, src_h, r.w, r.h);
        column_reach_.resize(size_t(src_w));
        row_reach_.resize(size_t(src_h));
        for (int x = 0; x < src_w; ++x)
            column_reach_[size_t(x)] = {crt_->columns_reading(x).lo + r.x, crt_->columns_reading(x).hi + r.x};
        for (int y = 0; y < src_h; ++y)
            row_reach_[size_t(y)] = {crt_->rows_reading(y).lo + r.y, crt_->rows_reading(y).hi + r.y};
    } else {
        columns_ = taps(src_w, placement_.kx, r.w);
        rows_ = taps(src_h, placement_.ky, r.h);
        column_reach_ = reach(columns_, src_w, r.x);
        row_reach_ = reach(rows_, src_h, r.y);
    }
    shown_.assign(size_t(src_w) * src_h, 0);
    // The status line and the owed rectangles belong to the old buffer and geometry; the full
    // redraw covers both.
    shown_status_ = {};
    owed_.clear();
    valid_ = true;
}

// The window rectangle that a block of source pixels reaches, as the union of their spans in each
// direction, clipped to the window.
Rect Painter::affected(int x0, int y0, int x1, int y1) const {
    Span across{INT_MAX, INT_MIN}, down{INT_MAX, INT_MIN};
    for (int x = x0; x < x1; ++x)
        across = {std::min(across.lo, column_reach_[size_t(x)].lo), std::max(across.hi, column_reach_[size_t(x)].hi)};
    for (int y = y0; y < y1; ++y)
        down = {std::min(down.lo, row_reach_[size_t(y)].lo), std::max(down.hi, row_reach_[size_t(y)].hi)};
    // This test also keeps the untouched INT_MAX and INT_MIN out of the subtraction below, which
    // would overflow.
    if (across.hi <= across.lo || down.hi <= down.lo) return {};
    return intersect({across.lo, down.lo, across.hi - across.lo, down.hi - down.lo}, {0, 0, w_, h_});
}

// Draws what changed since the last call and lists it in *drawn. When that is more than `most`
// pixels it draws nothing, returns false with *drawn empty, and keeps the rectangles for the next
// call.
bool Painter::paint(const Frame& f, const Status& status, Scale scale, const PixelLayout& layout, uint32_t* pixels,
                    int pitch, int w, int h, std::vector<Rect>* drawn, int64_t most) {
    drawn->clear();
    uint32_t rgb[256];
    device::dac_pixels(f.dac, {}, rgb);  // 0xRRGGBB
    // A different buffer counts as a change too, since its memory need not hold the picture drawn
    // before.
    bool same = valid_ && scale == scale_ && layout == layout_ && pixels == pixels_ && pitch == pitch_ && w == w_ && h == h_ && f.width == src_w_ && f.height == src_h_;
    if (!same) {
        configure(scale, layout, pixels, pitch, w, h, f.width, f.height);
        drawn->push_back({0, 0, w, h});
    } else {
        // Pixel by pixel: a dot that moved redraws its own blocks only.
        changed_tiles(f.pixels, rgb, shown_.data(), shown_rgb_, src_w_, src_h_, &changed_, 1);
        for (const Rect& c : changed_)
            if (Rect r = affected(c.x, c.y, c.x + c.w, c.y + c.h); !r.empty()) drawn->push_back(r);
    }
    // Only after the comparison, which needs the colours of the previous frame.
    memcpy(shown_rgb_, rgb, sizeof rgb);
    if (!same) memcpy(shown_.data(), f.pixels, shown_.size());  // else changed_tiles made them the same
    // shown_ already holds the frame whose drawing was put off, so comparing would not find those
    // places again; they have to be carried over.
    drawn->insert(drawn->end(), owed_.begin(), owed_.end());
    owed_.clear();
    int64_t pixels_drawn = 0;
    // Overlapping rectangles count twice, as they are also drawn twice. The status line is not
    // counted.
    for (const Rect& r : *drawn) pixels_drawn += int64_t(r.w) * r.h;
    if (pixels_drawn > most) {
        owed_.swap(*drawn);
        return false;
    }
    // Separate channels for draw to mix, and finished pixels for the places where no mixing is
    // needed.
    for (int i = 0; i < 256; ++i) {
        red_[i] = int(rgb[i] >> 16);
        green_[i] = int(rgb[i] >> 8 & 0xff);
        blue_[i] = int(rgb[i] & 0xff);
        packed_[i] = uint32_t(red_[i]) << layout_.r_shift | uint32_t(green_[i]) << layout_.g_shift |
                     uint32_t(blue_[i]) << layout_.b_shift | layout_.opaque;
    }
    // The whole frame is converted, since a beam may draw on pixels outside the changed area. With
    // nothing to redraw, the array still holds the picture in the window, which the status box's
    // restoring below reads.
    if (scale_ == Scale::crt && !drawn->empty()) {
        crt_source_.resize(shown_.size());
        for (size_t i = 0; i < shown_.size(); ++i) crt_source_[i] = rgb[f.pixels[i]];
    }
    for (const Rect& r : *drawn) draw(f, r);

    // The status line over the picture: drawn again when it changed or the picture under it did.
    StatusLine line = status_line(status, w, h);
    line.box = intersect(line.box, {0, 0, w, h});
    if (line.text != shown_status_.text || line.box != shown_status_.box) {
        // The picture is put back under the old box first, because the new one may be smaller or
        // gone.
        if (!shown_status_.box.empty()) {
            draw(f, shown_status_.box);
            drawn->push_back(shown_status_.box);
        }
        if (!line.box.empty()) drawn->push_back(line.box);
    } else if (!line.box.empty() && std::any_of(drawn->begin(), drawn->end(),
                                                [&](const Rect& r) { return !intersect(r, line.box).empty(); })) {
        drawn->push_back(line.box);
    } else {
        return true;
    }
    draw_status(line);
    shown_status_ = line;
    return true;
}

// Each fill is clipped to the box, which paint has already clipped to the window, so letters that
// run past the edge write nothing outside the buffer. An empty box draws nothing.
void Painter::draw_status(const StatusLine& line) {
    auto fill = [&](const Rect& r, uint32_t value) {
        Rect c = intersect(r, line.box);
        for (int y = c.y; y < c.y + c.h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels_) + size_t(y) * pitch_);
            std::fill(row + c.x, row + c.x + c.w, value);
        }
    };
    uint32_t white = 255u << layout_.r_shift | 255u << layout_.g_shift | 255u << layout_.b_shift | layout_.opaque;
    fill(line.box, layout_.opaque);
    for (const Rect& cell : line.cells) fill(cell, white);
}

// Repaints one window area from the frame: black outside the placed picture, the scaled picture
// inside. It relies on the tables from configure and the colours paint has just set.
void Painter::draw(const Frame& f, Rect area) {
    area = intersect(area, {0, 0, w_, h_});
    const Rect& r = placement_.rect;
    Rect inside = intersect(area, r);
    const uint32_t black = layout_.opaque;
    if (scale_ == Scale::crt) {
        // The black around the rectangle, then the look inside it.
        for (int y = area.y; y < area.y + area.h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels_) + size_t(y) * pitch_);
            bool beside = !inside.empty() && y >= inside.y && y < inside.y + inside.h;
            // On a row that misses the picture this one fill covers the full width of the area;
            // otherwise it stops at the picture and the next fill does the right side.
            std::fill(row + area.x, row + (beside ? inside.x : area.x + area.w), black);
            if (beside) std::fill(row + inside.x + inside.w, row + area.x + area.w, black);
        }
        // The Crt works in the picture's own coordinates, so it gets the address of the picture's
        // top left pixel and an area relative to it.
        uint32_t* origin = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels_) + size_t(r.y) * pitch_) + r.x;
        if (!inside.empty())
            crt_->draw(crt_source_.data(), {}, {inside.x - r.x, inside.y - r.y, inside.w, inside.h}, origin, pitch_,
                       layout_);
        return;
    }
    const Tap* previous = nullptr;  // the row above, when it was drawn from the same source rows
    uint32_t* previous_row = nullptr;
    for (int y = area.y; y < area.y + area.h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels_) + size_t(y) * pitch_);
        if (inside.empty() || y < inside.y || y >= inside.y + inside.h) {
            std::fill(row + area.x, row + area.x + area.w, black);
            continue;
        }
        std::fill(row + area.x, row + inside.x, black);
        std::fill(row + inside.x + inside.w, row + area.x + area.w, black);
        const Tap& down = rows_[size_t(y - r.y)];
        // Enlarging repeats source rows, so a row with the same tap is copied from the one already
        // mixed. Only the span drawn in this call is copied, as the rest of that row may hold
        // something else.
        if (previous && *previous == down) {
            memcpy(row + inside.x, previous_row + inside.x, size_t(inside.w) * 4);
            continue;
        }
        previous = &down;
        previous_row = row;
        const uint8_t* top = f.pixels + size_t(down.first) * src_w_;
        const uint8_t* bottom = f.pixels + size_t(down.second) * src_w_;
        const int v1 = down.weight, v0 = 128 - v1;
        for (int x = inside.x; x < inside.x + inside.w; ++x) {
            const Tap& across = columns_[size_t(x - r.x)];
            int a = top[across.first], b = top[across.second], c = bottom[across.first], d = bottom[across.second];
            // Four equal indices need no mixing: the weights add up to 128 * 128, so the result
            // would be the same colour.
            if (a == b && a == c && a == d) {
                row[x] = packed_[a];
                continue;
            }
            // Down first, then across, in 128ths of 128ths, floored once.
            const int u1 = across.weight, u0 = 128 - u1;
            // The shift by 14 divides by 128 * 128. With both weights at 64, 200 on the left and
            // 100 on the right give (200 * 128 * 64 + 100 * 128 * 64) >> 14 = 150.
            auto mix = [&](const int* ch) {
                return ((ch[a] * v0 + ch[c] * v1) * u0 + (ch[b] * v0 + ch[d] * v1) * u1) >> 14;
            };
            row[x] = uint32_t(mix(red_)) << layout_.r_shift | uint32_t(mix(green_)) << layout_.g_shift |
                     uint32_t(mix(blue_)) << layout_.b_shift | layout_.opaque;
        }
    }
}

}  // namespace monitor
