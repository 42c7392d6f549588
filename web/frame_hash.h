// frame_hash.h: one number for a frame as a viewer sees it, so the page's
// frames can be compared with the native --frames PNGs without moving them.
//
// 64-bit FNV-1a over the width and height (16 bits each, low byte first),
// the width * height indices, then the 256 palette entries as 8-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

class FrameHash {
public:
    void add(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3u;
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xcbf29ce484222325u;
};

inline uint64_t frame_hash(int width, int height, const uint8_t* indices, const uint8_t palette[256][3]) {
    const uint8_t size[4] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)};
    FrameHash h;
    h.add(size, sizeof size);
    h.add(indices, size_t(width) * size_t(height));
    h.add(&palette[0][0], 256 * 3);
    return h.value();
}

}  // namespace web
