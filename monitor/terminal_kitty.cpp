// terminal_kitty.cpp: kitty images of our own, compressed.
#include "terminal_kitty.h"

#include <cstring>
#include <zlib.h>

namespace monitor {
namespace {

// Turns the frame into an opaque RGBA canvas, then compresses it, codes it as base64 and wraps it
// in kitty escapes. draw_canvas() stands apart from that path so that another image form can start
// from the same pixels.
void append_base64(const std::vector<uint8_t>& data, std::string* out) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t size = data.size();
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        // A last group of one byte gives two digits and "==", one of two bytes three digits and
        // "=".
        for (size_t k = 0; k < 4; ++k) *out += i + k <= size ? Digits[v >> (18 - 6 * k) & 63] : '=';
    }
}

}  // namespace

void draw_canvas(const Frame& f, const TerminalFit& fit, std::vector<uint8_t>* rgba) {
    rgba->assign(size_t(fit.canvas_w) * fit.canvas_h * 4, 0);
    for (size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;  // opaque black
    std::vector<uint8_t> indices(size_t(fit.picture_w) * fit.picture_h);
    scale_indices(f, fit.picture_w, fit.picture_h, indices.data());
    uint8_t rgb[256][3];
    rgb_palette(f, rgb);
    // The canvas can be wider than the picture, so the two rows have different strides; copying 3
    // bytes leaves alpha at 255.
    for (int y = 0; y < fit.picture_h; ++y)
        for (int x = 0; x < fit.picture_w; ++x)
            memcpy(&(*rgba)[(size_t(y) * fit.canvas_w + x) * 4], rgb[indices[size_t(y) * fit.picture_w + x]], 3);
}

void encode_kitty(const Frame& f, const TerminalFit& fit, std::string* out) {
    std::vector<uint8_t> rgba;
    draw_canvas(f, fit, &rgba);
    // The bound is the worst case, so compress2() cannot run out of room; it then sets `size` to
    // the length really used.
    uLongf size = compressBound(uLong(rgba.size()));
    std::vector<uint8_t> zipped(size);
    compress2(zipped.data(), &size, rgba.data(), uLong(rgba.size()), 1);
    zipped.resize(size);
    std::string b64;
    append_base64(zipped, &b64);
    *out += "\033_Ga=d,d=A\033\\";
    std::string head = "\033_Ga=T,f=32,o=z,s=" + std::to_string(fit.canvas_w) + ",v=" + std::to_string(fit.canvas_h) +
                       ",c=" + std::to_string(fit.width) + ",r=" + std::to_string(fit.height) + ",";
    // Only the first chunk carries the image's keys, and m=1 says more follow: 10000 digits go as
    // 4096, 4096 and 1808 with m=1, 1, 0. 4096 is a multiple of 4, so no base64 group is split.
    for (size_t at = 0; at == 0 || at < b64.size(); at += 4096) {
        *out += at ? "\033_G" : head;
        *out += at + 4096 < b64.size() ? "m=1;" : "m=0;";
        out->append(b64, at, 4096);
        *out += "\033\\";
    }
}

}  // namespace monitor
