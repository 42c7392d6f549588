// frame_hashes: the hash of every frame in a --frames folder, one a line in
// order, as the page's test mode hands them out.
#include <cstdio>
#include <string>

#include "frame_hash.h"
#include "png_io.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: frame_hashes FRAMES_DIR\n");
        return 2;
    }
    for (int n = 0;; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/%06d.png", n);
        std::string path = argv[1] + std::string(name), error;
        monitor::PngImage png;
        if (!monitor::read_png(path, &png, &error)) {
            if (n == 0) {
                fprintf(stderr, "frame_hashes: %s\n", error.c_str());
                return 1;
            }
            return 0;
        }
        if (!png.indexed) {
            fprintf(stderr, "frame_hashes: %s: not an indexed PNG\n", path.c_str());
            return 1;
        }
        uint8_t palette[256][3];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = png.palette[3 * i + c];
        printf("%016llx\n",
               static_cast<unsigned long long>(web::frame_hash(png.width, png.height, png.pixels.data(), palette)));
    }
}
