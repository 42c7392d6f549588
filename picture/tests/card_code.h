// card_code.h: the title card's run-length code, walked item by item.
//
// The tests' own reading of the file, kept apart from the part's decoder: it
// stops exactly at 64000 pixels and notes how the items lie on the rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CardCode {
    std::vector<uint8_t> pixels;         // the 64000 pixels, row 0 first
    std::vector<uint32_t> pixels_after;  // pixels_after[i]: pixels drawn by items 0..i
    uint32_t end = 0;                    // file offset just past the last item
    bool crosses_row = false;            // some run goes over a row's end
    bool overshoots = false;             // the last item goes past pixel 64000
    int longest_run = 0;
};

inline CardCode walk_card_code(const uint8_t* file, size_t size) {
    CardCode c;
    uint32_t s = 128;
    while (c.pixels.size() < 64000 && s < size) {
        uint32_t count = 1;
        uint8_t value = file[s++];
        if (value >= 0xc0) {
            count = value & 0x3f;
            value = file[s++];
            if (int(count) > c.longest_run) c.longest_run = int(count);
        }
        size_t x = c.pixels.size() % 320;
        if (x + count > 320) c.crosses_row = true;
        c.pixels.insert(c.pixels.end(), count, value);
        c.pixels_after.push_back(uint32_t(c.pixels.size()));
    }
    c.overshoots = c.pixels.size() > 64000;
    c.end = s;
    return c;
}

// The palette bytes that follow the code and its marker, 8-bit components.
inline const uint8_t* card_palette(const uint8_t* file, const CardCode& c) { return file + c.end + 1; }

// The bytes of a file, or none.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}
