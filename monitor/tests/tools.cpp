// tools.cpp: what the monitor's tests share.
#include "tools.h"

#include <algorithm>

namespace monitor_test {

Output run_pc(const std::string& line, const testkit::HostOptions& options, bool with_stdout) {
    testkit::HostRun r = testkit::run_host(testkit::words(line), options);
    return {r.status, with_stdout ? r.out + r.err : r.err};
}

monitor::Frame frame_of(const testkit::Image& image) {
    monitor::Frame f;
    f.mode = image.graphics() ? 0x13 : 0x03;
    f.width = image.width;
    f.height = image.height;
    // The DAC takes 6 bits a channel, so each 8-bit palette value loses its low two: 255 becomes
    // 63.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) f.dac[i][c] = uint8_t(image.palette[size_t(i) * 3 + c] >> 2);
    std::copy(image.pixels.begin(), image.pixels.end(), f.pixels);
    return f;
}

std::vector<uint32_t> painted(const monitor::Frame& f, monitor::Scale scale, int w, int h,
                              const monitor::Status& status) {
    // Filled with 0x123456 rather than zero, so a pixel the painter leaves alone doesn't pass for
    // black.
    std::vector<uint32_t> out(size_t(w) * h, 0x123456);
    std::vector<monitor::Rect> drawn;
    // A new Painter for each call carries nothing over from an earlier picture. The stride is in
    // bytes: 320 pixels make 1280.
    monitor::Painter().paint(f, status, scale, {}, out.data(), w * 4, w, h, &drawn);
    return out;
}

}  // namespace monitor_test
