// crt_yuv.cpp: the CRT look of a frame, then RGB to YUV in integers.
#include "crt_yuv.h"

#include <algorithm>
#include <cstring>

#include "colours.h"

namespace monitor {
namespace {

// BT.709, limited range, in 65536ths: Y from R, G, B, and the colour
// differences (each row sums to 0).
constexpr int32_t Ky[3] = {11966, 40254, 4064};
constexpr int32_t Ku[3] = {-6596, -22189, 28785};
constexpr int32_t Kv[3] = {28785, -26145, -2640};

int channel(uint32_t p, int c) { return int(p >> (16 - 8 * c) & 0xff); }

uint8_t luma(uint32_t p) {
    return uint8_t((Ky[0] * channel(p, 0) + Ky[1] * channel(p, 1) + Ky[2] * channel(p, 2) + (16 << 16) + 32768) >> 16);
}

// A colour difference of the mean of four pixels, from their channels' sums.
uint8_t difference(const int32_t k[3], const int32_t sum[3]) {
    int32_t d = k[0] * sum[0] + k[1] * sum[1] + k[2] * sum[2];
    return uint8_t(std::clamp((d + (128 << 18) + (1 << 17)) >> 18, 0, 255));
}

}  // namespace

bool CrtYuv::convert(const Frame& f, uint8_t* const planes[3], const int stride[3]) {
    size_t n = size_t(f.width) * f.height;
    uint32_t rgb[256];
    device::dac_pixels(f.dac, {}, rgb);
    bool whole = !crt_ || !crt_->sized(f.width, f.height, width_, height_);
    if (whole) {
        crt_ = std::make_unique<device::Crt>(f.width, f.height, width_, height_);
        look_.assign(size_t(width_) * height_, 0);
        changed_.assign(1, {0, 0, f.width, f.height});
    } else {
        changed_tiles(f.pixels, rgb, last_.data(), last_rgb_, f.width, f.height, &changed_);
        if (changed_.empty()) return false;
    }
    memcpy(last_rgb_, rgb, sizeof rgb);
    last_.assign(f.pixels, f.pixels + n);
    source_.resize(n);
    for (size_t i = 0; i < n; ++i) source_[i] = rgb[f.pixels[i]];
    for (const Rect& c : changed_) {
        // The output that reads the changed pixels, in whole 2 x 2 blocks for the chroma.
        device::Crt::Span across{width_, 0}, down{height_, 0};
        for (int x = c.x; x < c.x + c.w; ++x)
            across = {std::min(across.lo, crt_->columns_reading(x).lo), std::max(across.hi, crt_->columns_reading(x).hi)};
        for (int y = c.y; y < c.y + c.h; ++y)
            down = {std::min(down.lo, crt_->rows_reading(y).lo), std::max(down.hi, crt_->rows_reading(y).hi)};
        Rect r = intersect({across.lo & ~1, down.lo & ~1, (across.hi - (across.lo & ~1) + 1) & ~1,
                            (down.hi - (down.lo & ~1) + 1) & ~1},
                           {0, 0, width_, height_});
        if (r.empty()) continue;
        crt_->draw(source_.data(), {}, r, look_.data(), width_ * 4, {});
        to_yuv(r, planes, stride);
    }
    return true;
}

// In 2 x 2 blocks (the rectangle is even): four lumas, and the colour
// differences of their mean; black, most of many pictures, at once.
void CrtYuv::to_yuv(const Rect& r, uint8_t* const planes[3], const int stride[3]) const {
    for (int y = r.y; y < r.y + r.h; y += 2) {
        const uint32_t* a = look_.data() + size_t(y) * width_;
        const uint32_t* b = a + width_;
        uint8_t* ya = planes[0] + size_t(y) * stride[0];
        uint8_t* yb = ya + stride[0];
        uint8_t* u = planes[1] + size_t(y / 2) * stride[1];
        uint8_t* v = planes[2] + size_t(y / 2) * stride[2];
        for (int x = r.x; x < r.x + r.w; x += 2) {
            const uint32_t p[4] = {a[x], a[x + 1], b[x], b[x + 1]};
            if ((p[0] | p[1] | p[2] | p[3]) == 0) {
                ya[x] = ya[x + 1] = yb[x] = yb[x + 1] = 16;
                u[x / 2] = v[x / 2] = 128;
                continue;
            }
            ya[x] = luma(p[0]), ya[x + 1] = luma(p[1]), yb[x] = luma(p[2]), yb[x + 1] = luma(p[3]);
            int32_t sum[3];
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] = channel(p[0], ch) + channel(p[1], ch) + channel(p[2], ch) + channel(p[3], ch);
            u[x / 2] = difference(Ku, sum);
            v[x / 2] = difference(Kv, sum);
        }
    }
}

}  // namespace monitor
