// yuv.cpp: palette frames to YUV 4:2:0 through a table per DAC.
#include "yuv.h"

#include <cmath>
#include <cstring>

namespace monitor {

// Turns each palette frame into Y, U and V planes, doing the colour maths only for the 256 palette
// entries. convert() first drops a frame equal to the last one, then refreshes whatever the DAC or
// source size made stale, and only then runs luma() and chroma(), which read those tables and the
// column map.
void bt709(const uint8_t rgb[3], uint8_t* y, uint8_t* u, uint8_t* v) {
    double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    // The weights sum to 1, so greys get U = V = 128; pure blue gives U = 128 + 224 * 0.9278 /
    // 1.8556 = 240.
    double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *y = uint8_t(std::lround(16 + 219 * luma));
    *u = uint8_t(std::lround(128 + 224 * (b - luma) / 1.8556));
    *v = uint8_t(std::lround(128 + 224 * (r - luma) / 1.5748));
}

bool YuvConverter::convert(const Frame& f, uint8_t* const planes[3], const int stride[3]) {
    size_t n = size_t(f.width) * f.height;
    bool same_dac = !memcmp(f.dac, dac_, sizeof dac_);
    bool same_size = f.width == source_width_ && f.height == source_height_;
    // The size test must come first: last_ holds n bytes only if the size is unchanged.
    if (same_dac && same_size && !memcmp(f.pixels, last_.data(), n)) return false;
    // The empty test builds the tables for a first frame whose DAC equals the zeroed dac_.
    if (!same_dac || last_.empty()) new_palette(f);
    if (!same_size) new_source_size(f);
    last_.assign(f.pixels, f.pixels + n);
    luma(f, planes[0], stride[0]);
    chroma(f, planes, stride);
    return true;
}

void YuvConverter::new_palette(const Frame& f) {
    memcpy(dac_, f.dac, sizeof dac_);
    uint8_t rgb[256][3];
    rgb_palette(f, rgb);
    for (int i = 0; i < 256; ++i) bt709(rgb[i], &ty_[i], &tu_[i], &tv_[i]);
}

void YuvConverter::new_source_size(const Frame& f) {
    source_width_ = f.width;
    source_height_ = f.height;
    column_ = nearest(f.width, width_);
}

void YuvConverter::luma(const Frame& f, uint8_t* plane, int stride) const {
    int previous = -1;
    for (int y = 0; y < height_; ++y) {
        int sy = source_row(y);
        uint8_t* dst = plane + size_t(y) * stride;
        // With 200 source rows on 400, rows 0 and 1 both read source row 0, so row 1 is a copy.
        // Starting at -1 keeps row 0 from copying above the plane.
        if (sy == previous) memcpy(dst, dst - stride, size_t(width_));
        else {
            const uint8_t* src = f.pixels + size_t(sy) * f.width;
            for (int x = 0; x < width_; ++x) dst[x] = ty_[src[column_[size_t(x)]]];
        }
        previous = sy;
    }
}

void YuvConverter::chroma(const Frame& f, uint8_t* const planes[3], const int stride[3]) const {
    int previous_a = -1, previous_b = -1;
    for (int y = 0; y < height_ / 2; ++y) {
        int a = source_row(2 * y), b = source_row(2 * y + 1);
        uint8_t* u = planes[1] + size_t(y) * stride[1];
        uint8_t* v = planes[2] + size_t(y) * stride[2];
        // Both source rows must match, since each chroma row blends two.
        if (a == previous_a && b == previous_b) {
            memcpy(u, u - stride[1], size_t(width_ / 2));
            memcpy(v, v - stride[2], size_t(width_ / 2));
            continue;
        }
        previous_a = a, previous_b = b;
        const uint8_t* ra = f.pixels + size_t(a) * f.width;
        const uint8_t* rb = f.pixels + size_t(b) * f.width;
        for (int x = 0; x < width_ / 2; ++x) {
            int c0 = column_[size_t(2 * x)], c1 = column_[size_t(2 * x + 1)];
            uint8_t p = ra[c0], q = ra[c1], r = rb[c0], s = rb[c1];
            // Adding 2 rounds to nearest: 90, 90, 90, 93 gives 365 / 4 = 91.
            u[x] = uint8_t((tu_[p] + tu_[q] + tu_[r] + tu_[s] + 2) / 4);
            v[x] = uint8_t((tv_[p] + tv_[q] + tv_[r] + tv_[s] + 2) / 4);
        }
    }
}

}  // namespace monitor
