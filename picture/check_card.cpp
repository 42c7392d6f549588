// check_card.cpp: refuses a title card the picture part could not show as
// it is: the build runs it before the card is embedded.
//   check_card card.pcx
// Silent with status 0 for a well-formed card; otherwise one line naming
// the fault on stderr and status 1. The decoder trusts the card: it starts
// at offset 128, stops once past pixel 64000 and loads the palette from the
// byte after, all with 16-bit offsets. So the card must be a 320x200
// 256-colour PCX file of at most 65535 bytes whose run-length code ends
// exactly on pixel 64000, followed at once by the marker 0Ch and the 768
// palette bytes that end the file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t HeaderSize = 128, PaletteSize = 768, Pixels = 320 * 200, MostBytes = 65535;
constexpr uint8_t Marker = 0x0c;

std::string number(size_t n) { return std::to_string(n); }
std::string hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", b);
    return text;
}

// The header fields the decoder's assumptions stand on.
std::string header_fault(const std::vector<uint8_t>& f) {
    const struct {
        const char* name;
        size_t offset;
        bool wide;
        uint16_t value;
    } fields[] = {
        {"manufacturer", 0, false, 0x0a}, {"version", 1, false, 5}, {"encoding", 2, false, 1},
        {"bits per pixel", 3, false, 8},  {"x min", 4, true, 0},    {"y min", 6, true, 0},
        {"x max", 8, true, 319},          {"y max", 10, true, 199}, {"colour planes", 65, false, 1},
        {"bytes per line", 66, true, 320},
    };
    for (const auto& field : fields) {
        uint16_t v = field.wide ? uint16_t(f[field.offset] | f[field.offset + 1] << 8) : f[field.offset];
        if (v != field.value)
            return std::string("header: ") + field.name + " is " + number(v) + ", not " + number(field.value);
    }
    return "";
}

// The file's fault in a few words, or "" for a well-formed card.
std::string card_fault(const std::vector<uint8_t>& f) {
    size_t size = f.size();
    if (size < HeaderSize + 1 + PaletteSize)
        return number(size) + " bytes: too short for a header, a marker and a palette";
    if (size > MostBytes) return number(size) + " bytes: over 64 KiB, past the decoder's 16-bit offsets";
    if (std::string fault = header_fault(f); !fault.empty()) return fault;
    size_t s = HeaderSize, pixels = 0;
    while (pixels < Pixels) {  // the items as the decoder reads them
        bool run = s < size && f[s] >= 0xc0;
        if (s + run >= size)
            return "the run-length code is cut short at pixel " + number(pixels) + " of " + number(Pixels);
        pixels += run ? f[s] & 0x3f : 1;
        s += run ? 2 : 1;
    }
    if (pixels > Pixels) return "the run-length code's last item ends at pixel " + number(pixels) + ", past 64000";
    if (s == size) return "no palette: the file ends with the run-length code";
    if (f[s] != Marker) return "no palette marker (0Ch) after the run-length code, but " + hex(f[s]);
    if (size - s - 1 != PaletteSize) return "the palette holds " + number(size - s - 1) + " bytes, not 768";
    for (size_t i = s + 1; i < size; ++i)
        if (f[i] % 4) return "palette byte " + number(i - s - 1) + " is " + number(f[i]) + ", not a multiple of 4";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_card CARD.pcx\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "check_card: %s: cannot be read\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string fault = card_fault(bytes);
    if (fault.empty()) return 0;
    std::fprintf(stderr, "check_card: %s: %s\n", argv[1], fault.c_str());
    return 1;
}
