// yuv.h: palette frames as YUV 4:2:0 with BT.709's matrix, the H.264
// encoder's input. Pure: frames in, planes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"

namespace monitor {

// BT.709, limited range, rounded: one 8-bit RGB colour as Y, Cb and Cr.
void bt709(const uint8_t rgb[3], uint8_t* y, uint8_t* u, uint8_t* v);

// The frames' indices in YUV 4:2:0 at the video's size (even in each
// direction). The palette goes to YUV once per DAC change; luma per pixel
// from its table, chroma per 2x2 the mean of its four (in whole even blocks
// that is one screen pixel's, so colours are exact before the encoder's
// loss). A row equal to the one above is copied.
class YuvConverter {
public:
    YuvConverter(int width, int height) : width_(width), height_(height) {}

    // Fills the planes (Y at the video's size, U and V at half of it each
    // way, `stride` bytes a row each) from `f`; false (planes untouched)
    // when the frame converted last showed the same screen.
    bool convert(const Frame& f, uint8_t* const planes[3], const int stride[3]);

private:
    void new_palette(const Frame& f);
    void new_source_size(const Frame& f);
    void luma(const Frame& f, uint8_t* plane, int stride) const;
    void chroma(const Frame& f, uint8_t* const planes[3], const int stride[3]) const;
    int source_row(int y) const { return int(int64_t(y) * source_height_ / height_); }

    int width_, height_;
    int source_width_ = 0, source_height_ = 0;
    std::vector<int> column_;  // the source column of each output column
    uint8_t dac_[256][3] = {};
    uint8_t ty_[256], tu_[256], tv_[256];
    std::vector<uint8_t> last_;  // the indices of the frame last converted
};

}  // namespace monitor
