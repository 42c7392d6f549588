// png_write.cpp: indexed PNGs with a deflate of fixed codes.
#include "png_write.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace web {
namespace {

// Bits out, first bit lowest, as deflate packs them.
struct Bits {
    std::vector<uint8_t>* out;
    uint32_t held = 0;
    int count = 0;
    void put(uint32_t value, int bits) {
        // Between calls at most 7 bits are held, so the widest put here, 13 extra distance bits,
        // still fits the 32. The value must have no bits above `bits`, or they would run into
        // whatever is put next.
        held |= value << count;
        for (count += bits; count >= 8; count -= 8, held >>= 8) out->push_back(uint8_t(held));
    }
    // A Huffman code goes first bit highest.
    void code(uint32_t value, int bits) {
        uint32_t reversed = 0;
        // put sends the lowest bit first, so the code is mirrored here: 110 in 3 bits becomes 011.
        for (int i = 0; i < bits; ++i) reversed |= ((value >> i) & 1) << (bits - 1 - i);
        put(reversed, bits);
    }
    void flush() {
        if (count) out->push_back(uint8_t(held));
        held = 0, count = 0;
    }
};

// The fixed literal/length codes: 0-143 in 8 bits, 144-255 in 9, 256-279 in 7, 280-287 in 8.
void symbol(Bits& b, uint32_t s) {
    if (s < 144) b.code(0x30 + s, 8);
    else if (s < 256) b.code(0x190 + s - 144, 9);
    else if (s < 280) b.code(s - 256, 7);
    else b.code(0xc0 + s - 280, 8);
}

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr size_t Window = 32768, Longest = 258;

void copy(Bits& b, size_t length, size_t distance) {
    // Both tables rise, so the first base from the top that is not above the value gives the code.
    // Length must be at least 3 and distance at least 1, or the searches run off the front. Length
    // 20 stops at l = 12: symbol 269, then 20 - 19 = 1 in 2 bits. Distance 321 stops at d = 16,
    // then 321 - 257 = 64 in 7 bits.
    int l = 28, d = 29;
    while (LengthBase[l] > length) --l;
    while (DistanceBase[d] > distance) --d;
    symbol(b, 257 + uint32_t(l));
    b.put(uint32_t(length - LengthBase[l]), LengthExtra[l]);
    b.code(uint32_t(d), 5);
    b.put(uint32_t(distance - DistanceBase[d]), DistanceExtra[d]);
}

// The zlib stream of `in`, whose rows are `stride` bytes: each place takes
// the longest copy from the byte before, the row above, or the last place
// its next three bytes were seen.
std::vector<uint8_t> zlib(const std::vector<uint8_t>& in, size_t stride) {
    std::vector<uint8_t> out = {0x78, 0x01};
    Bits b{&out};
    b.put(1, 1);  // the last block,
    b.put(1, 2);  // in the fixed codes
    // The last place for each 15-bit hash, -1 for none. Different bytes can share a slot, but
    // offer compares the bytes themselves, so a clash can lose a match and not make a wrong copy.
    std::vector<int64_t> seen(1 << 15, -1);
    auto hash = [&](size_t i) { return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & 0x7fff; };
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        size_t best = 0, distance = 0;
        auto offer = [&](int64_t from) {
            if (from < 0 || i - size_t(from) > Window) return;
            // A copy may run past i into bytes it is itself making, which is how a run is coded:
            // distance 1, length up to 258.
            size_t length = 0, most = std::min(Longest, n - i);
            while (length < most && in[size_t(from) + length] == in[i + length]) ++length;
            if (length > best) best = length, distance = i - size_t(from);
        };
        offer(int64_t(i) - 1);
        offer(int64_t(i) - int64_t(stride));
        if (i + 3 <= n) offer(seen[hash(i)]);
        // Deflate has no copy shorter than 3, so a shorter match goes out as one literal byte.
        if (best < 3) symbol(b, in[i]), best = 1;
        else copy(b, best, distance);
        // Places inside a copy are entered too, so later copies can start from them. This comes
        // after the offers, or i would find itself at distance 0.
        for (size_t k = i; k < i + best && k + 3 <= n; ++k) seen[hash(k)] = int64_t(k);
        i += best;
    }
    symbol(b, 256);  // the block's end
    b.flush();
    // Adler-32 of the uncompressed bytes, highest byte first. The flush comes before it because it
    // starts on a whole byte.
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t v : in) s1 = (s1 + v) % 65521, s2 = (s2 + s1) % 65521;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(((s2 << 16) | s1) >> shift));
    return out;
}

uint32_t crc32(const uint8_t* p, size_t n) {
    // Built once, on the first call: eight bit-steps of the CRC for each byte value, so the loop
    // below takes a whole byte at a step.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return ~c;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    // An offset and not a pointer, as the inserts may move the buffer. The CRC covers type and
    // data; the length counts the data alone.
    size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + from, png.size() - from));
}

}  // namespace

std::vector<uint8_t> indexed_png(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3],
                                 Phys phys) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit indices; deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "PLTE", std::vector<uint8_t>(&palette[0][0], &palette[0][0] + 256 * 3));
    if (phys.across && phys.down) {
        std::vector<uint8_t> p;
        put32(p, phys.across);
        put32(p, phys.down);
        p.push_back(0);  // the unit unknown: only the shape
        chunk(png, "pHYs", p);
    }
    // One more for the filter byte. zlib gets this stride too, so its row-above offer lines up
    // column for column.
    const size_t stride = size_t(width) + 1;
    std::vector<uint8_t> rows(stride * size_t(height), 0);  // each row: filter 0, then its indices
    for (size_t y = 0; y < size_t(height); ++y) memcpy(&rows[y * stride + 1], pixels + y * size_t(width), size_t(width));
    chunk(png, "IDAT", zlib(rows, stride));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace web
