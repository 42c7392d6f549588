// crt_yuv.h: --video-look crt, the CRT look (crt.h) of each frame at the
// video's size in YUV 4:2:0 with BT.709's matrix (limited range), the
// H.264 encoder's input. Pure: frames in, planes out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crt.h"
#include "frame.h"
#include "scaling.h"

namespace monitor {

class CrtYuv {
public:
    CrtYuv(int width, int height) : width_(width), height_(height) {}

    // Fills the planes (Y at the video's size, U and V at half of it each
    // way, `stride` bytes a row each) from `f`; false (planes untouched)
    // when the frame converted last showed the same screen. After the
    // first, only what reads source tiles whose colour changed is drawn
    // again (changed_tiles.h), the rest of the planes kept.
    bool convert(const Frame& f, uint8_t* const planes[3], const int stride[3]);

private:
    void to_yuv(const Rect& r, uint8_t* const planes[3], const int stride[3]) const;

    int width_, height_;
    std::unique_ptr<device::Crt> crt_;
    std::vector<uint32_t> source_, look_;  // 0xRRGGBB: the screen, its look
    std::vector<uint8_t> last_;             // the indices last converted
    uint32_t last_rgb_[256] = {};           // and their colours
    std::vector<Rect> changed_;
};

}  // namespace monitor
