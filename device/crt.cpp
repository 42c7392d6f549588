// crt.cpp: the CRT look's tables and its drawing.
#include "crt.h"

#include <algorithm>
#include <climits>

namespace device {
namespace {

// The beam's half height in 256ths of a row: from a dark channel's to a
// full one's. Its profile is (1 - (d / r)^2)^2 within r of the centre.
constexpr int64_t DarkRadius = 150, BrightRadius = 240;
// The gain over the rows' gaps, in 256ths, at full scanline strength.
constexpr int64_t Gain = 310;
// The grille at full strength, in 128ths: its own channel and the others'
// (the mean of the three stays 128).
constexpr int OwnStripe = 176, OtherStripe = 104;

int clamp256(int64_t v) { return int(std::clamp<int64_t>(v, 0, 256)); }

// The beam of value c at distance d (256ths of a row), in 64ths of a unit
// value, with scanline strength s (256ths): the beam's profile, blended
// towards the plain picture's nearest row as s falls.
uint16_t beam(int64_t d, int64_t c, int64_t s) {
    int64_t r = DarkRadius + (BrightRadius - DarkRadius) * c / 255;
    int64_t profile = 0;  // in 65536ths
    if (d < r) {
        int64_t inside = r * r - d * d;
        profile = (inside * inside << 16) / (r * r * r * r);
    }
    int64_t gain = 256 + (Gain - 256) * s / 256;
    int64_t crt = c * 64 * gain * profile >> 24;                // 64ths
    int64_t nearest = d < 128 ? c * 64 : d == 128 ? c * 32 : 0;  // the plain picture: half each on a tie
    return uint16_t((crt * s + nearest * (256 - s) + 128) >> 8);
}

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Crt::Crt(int src_w, int src_h, int out_w, int out_h)
    : src_w_(src_w), src_h_(src_h), out_w_(std::max(0, out_w)), out_h_(std::max(0, out_h)) {
    // Scanlines from 2 to 4 output pixels a row, the grille from 2 to 6 a column.
    int64_t rows_strength = clamp256(int64_t(out_h_) * 128 / src_h - 256);
    int64_t stripes_strength = clamp256(int64_t(out_w_) * 64 / src_w - 128);
    beam_.resize(257 * 256);
    for (int64_t d = 0; d <= 256; ++d)
        for (int64_t c = 0; c < 256; ++c) beam_[size_t(d * 256 + c)] = beam(d, c, rows_strength);
    for (int stripe = 0; stripe < 3; ++stripe)
        for (int ch = 0; ch < 3; ++ch)
            grille_[stripe][ch] =
                128 + int(((stripe == ch ? OwnStripe : OtherStripe) - 128) * stripes_strength / 256);

    // Centres in 256ths of a source pixel: (i + 1/2) * src / out - 1/2.
    row_reach_.assign(size_t(src_h), Span{INT_MAX, INT_MIN});
    for (int y = 0; y < out_h_; ++y) {
        int64_t at = floor_div((2 * int64_t(y) + 1) * src_h * 256 - int64_t(out_h_) * 256, 2 * int64_t(out_h_));
        int top = int(floor_div(at, 256));
        int t = int(at - int64_t(top) * 256);
        rows_.push_back({top, top + 1, uint16_t(t), uint16_t(256 - t)});
        for (int s : {top, top + 1})
            if (s >= 0 && s < src_h) {
                Span& r = row_reach_[size_t(s)];
                r = {std::min(r.lo, y), std::max(r.hi, y + 1)};
            }
    }
    // Across: linear between the two nearest columns, the step sharpened
    // to about two output pixels wide.
    int64_t sharpen = std::max<int64_t>(256, int64_t(out_w_) * 128 / src_w);
    column_reach_.assign(size_t(src_w), Span{INT_MAX, INT_MIN});
    for (int x = 0; x < out_w_; ++x) {
        int64_t at = floor_div((2 * int64_t(x) + 1) * src_w * 256 - int64_t(out_w_) * 256, 2 * int64_t(out_w_));
        int first = int(floor_div(at, 256));
        int weight = clamp256((((at - int64_t(first) * 256) - 128) * sharpen >> 8) + 128);
        int second = std::min(src_w - 1, first + 1);
        first = std::max(0, first);
        if (weight == 0) second = first;
        if (weight == 256) first = second, weight = 0;
        columns_.push_back({first, second, weight, x % 3});
        for (int s : {first, second}) {
            Span& r = column_reach_[size_t(s)];
            r = {std::min(r.lo, x), std::max(r.hi, x + 1)};
        }
    }
}

// Source row y resampled across output columns [x0, x1), as 0xRRGGBB.
void Crt::line(const uint32_t* src, const PixelLayout& in, int y, int x0, int x1, uint32_t* rgb) const {
    const uint32_t* row = src + size_t(y) * src_w_;
    const int shifts[3] = {in.r_shift, in.g_shift, in.b_shift};
    for (int x = x0; x < x1; ++x, ++rgb) {
        const Column& c = columns_[size_t(x)];
        uint32_t a = row[c.first], b = row[c.second], out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            int u = int(a >> shifts[ch] & 0xff), v = int(b >> shifts[ch] & 0xff);
            out |= uint32_t((u * (256 - c.weight) + v * c.weight + 128) >> 8) << (16 - 8 * ch);
        }
        *rgb = out;
    }
}

void Crt::draw(const uint32_t* src, const PixelLayout& in, Rect area, uint32_t* out, int pitch,
               const PixelLayout& to) const {
    area = intersect(area, {0, 0, out_w_, out_h_});
    if (area.empty()) return;
    const int n = area.w;
    // The two source rows last resampled, and which they are.
    std::vector<uint32_t> lines[2] = {std::vector<uint32_t>(size_t(n)), std::vector<uint32_t>(size_t(n))};
    int held[2] = {INT_MIN, INT_MIN};
    auto resampled = [&](int y, int keep) -> const uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (held[i] == y) return lines[i].data();
        int i = held[0] == keep ? 1 : 0;
        held[i] = y;
        line(src, in, y, area.x, area.x + n, lines[i].data());
        return lines[i].data();
    };
    const int shifts[3] = {to.r_shift, to.g_shift, to.b_shift};
    for (int y = area.y; y < area.y + area.h; ++y) {
        const Row& r = rows_[size_t(y)];
        bool has_top = r.top >= 0, has_bottom = r.bottom < src_h_;
        const uint32_t* top = has_top ? resampled(r.top, r.bottom) : nullptr;
        const uint32_t* bottom = has_bottom ? resampled(r.bottom, r.top) : nullptr;
        const uint16_t* above = &beam_[size_t(r.top_table) * 256];
        const uint16_t* below = &beam_[size_t(r.bottom_table) * 256];
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(y) * pitch);
        for (int i = 0; i < n; ++i) {
            const int x = area.x + i;
            uint32_t a = has_top ? top[i] : 0, b = has_bottom ? bottom[i] : 0;
            if ((a | b) == 0) {  // black stays black: most of many pictures
                row[x] = to.opaque;
                continue;
            }
            const int* stripe = grille_[columns_[size_t(x)].stripe];
            uint32_t pixel = to.opaque;
            for (int ch = 0; ch < 3; ++ch) {
                int shift = 16 - 8 * ch;
                int v = above[a >> shift & 0xff] + below[b >> shift & 0xff];
                pixel |= uint32_t(std::min(255, (v * stripe[ch] + 4096) >> 13)) << shifts[ch];
            }
            row[x] = pixel;
        }
    }
}

}  // namespace device
