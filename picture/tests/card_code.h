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
            if (s == size) break;  // a run without its value byte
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

// Damaged forms of a card, each with the words check_card must name its
// fault with.
struct DamagedCard {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;
};

inline std::vector<DamagedCard> damaged_cards(const uint8_t* card, size_t size) {
    std::vector<uint8_t> whole(card, card + size);
    auto first = [&](size_t n) { return std::vector<uint8_t>(card, card + n); };
    // Too large, yet decodable: every pixel an item of its own, behind empty
    // runs (C0h 00h) that take the file past 64 KiB.
    CardCode code = walk_card_code(card, size);
    std::vector<uint8_t> large = first(128);
    while (large.size() < 128 + 2 * 700) large.insert(large.end(), {0xc0, 0x00});
    for (uint8_t p : code.pixels) {
        if (p >= 0xc0) large.push_back(0xc1);
        large.push_back(p);
    }
    large.insert(large.end(), card + code.end, card + size);
    std::vector<uint8_t> no_marker = whole, bad_header = whole;
    no_marker[code.end] = 0x0d;
    bad_header[3] = 4;  // bits per pixel
    return {
        {"truncated", first(30000), "the run-length code is cut short at pixel"},
        {"tiny", first(10), "10 bytes: too short"},
        {"one byte short", first(size - 1), "the palette holds 767 bytes, not 768"},
        {"no palette", first(code.end), "no palette: the file ends with the run-length code"},
        {"no marker", no_marker, "no palette marker (0Ch) after the run-length code, but 0Dh"},
        {"too large", large, "bytes: over 64 KiB"},
        {"four bits a pixel", bad_header, "header: bits per pixel is 4, not 8"},
    };
}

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
