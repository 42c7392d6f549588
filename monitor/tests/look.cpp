// look: a --frames PNG as the window shows it in a window of a given size,
// as an RGB PNG: `look FRAME.png sharp|integer|stretch|crt WxH OUT.png`.
// scripts/crt_screenshots.sh makes the README's pictures with it.
#include <cstdio>
#include <map>

#include "png_io.h"
#include "tools.h"

int main(int argc, char** argv) {
    int w = 0, h = 0;
    monitor::Scale scale;
    if (argc != 5 || !device::scale_named(argv[2], &scale) || sscanf(argv[3], "%dx%d", &w, &h) != 2 || w <= 0 ||
        h <= 0 || w > 8192 || h > 8192) {
        fprintf(stderr, "usage: look FRAME.png sharp|integer|stretch|crt WxH OUT.png\n");
        return 2;
    }
    // An indexed frame, or one in true colour (as the page keeps frames) of at most 256 colours.
    monitor::PngImage png;
    std::string error;
    testkit::Image image;
    if (monitor::read_png(argv[1], &png, &error)) {
        image.width = png.width;
        image.height = png.height;
        image.pixels = png.pixels;
        image.palette = png.palette;
    }
    if (!png.indexed) {
        std::map<uint32_t, uint8_t> colours;
        image.pixels.clear();
        image.palette.clear();
        for (size_t i = 0; i + 2 < png.pixels.size() && colours.size() <= 256; i += 3) {
            uint32_t rgb = uint32_t(png.pixels[i]) << 16 | png.pixels[i + 1] << 8 | png.pixels[i + 2];
            auto [at, added] = colours.emplace(rgb, uint8_t(colours.size()));
            if (added) image.palette.insert(image.palette.end(), &png.pixels[i], &png.pixels[i] + 3);
            image.pixels.push_back(at->second);
        }
        image.palette.resize(256 * 3);
        if (colours.size() > 256) image.pixels.clear();
    }
    if ((image.width != 320 || image.height != 200) && (image.width != 640 || image.height != 400)) image = {};
    if (image.pixels.size() != size_t(image.width) * image.height || image.pixels.empty()) {
        fprintf(stderr, "look: %s is no frame of the show%s%s\n", argv[1], error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    std::vector<uint32_t> pixels = monitor_test::painted(monitor_test::frame_of(image), scale, w, h);
    testkit::RgbImage out{w, h, {}};
    for (uint32_t p : pixels) out.rgb.insert(out.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    testkit::save_rgb_png(argv[4], out);
    return 0;
}
