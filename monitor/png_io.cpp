// png_io.cpp: libpng, fast settings: frames are small and many.
#include "png_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <unistd.h>

namespace monitor {

bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t palette[256][3], bool aspect, std::string* error) {
    std::string tmp = path + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        *error = tmp + ": " + strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        unlink(tmp.c_str());
        *error = path + ": cannot write PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {palette[i][0], palette[i][1], palette[i][2]};
    png_set_PLTE(png, info, pal, 256);
    if (aspect) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);  // 6 px a unit across, 5 down
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool ok = fflush(f) == 0 && !ferror(f);
    int e = errno;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok) e = errno;
        unlink(tmp.c_str());
        *error = path + ": " + strerror(e);
        return false;
    }
    return true;
}

bool read_png(const std::string& path, PngImage* out, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        *error = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int type = png_get_color_type(png, info);
    out->indexed = type == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (!out->indexed) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));
    size_t row = png_get_rowbytes(png, info);
    out->pixels.assign(row * out->height, 0);
    for (int y = 0; y < out->height; ++y) png_read_row(png, out->pixels.data() + row * y, nullptr);
    out->palette.assign(256 * 3, 0);
    png_colorp pal;
    int n = 0;
    if (out->indexed && png_get_PLTE(png, info, &pal, &n))
        for (int i = 0; i < n && i < 256; ++i) {
            out->palette[3 * i] = pal[i].red;
            out->palette[3 * i + 1] = pal[i].green;
            out->palette[3 * i + 2] = pal[i].blue;
        }
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit)) out->phys_x = px, out->phys_y = py;
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

}  // namespace monitor
