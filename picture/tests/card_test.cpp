// card_test.cpp: the title card as a file: its layout, its agreement with
// another PCX reader, and with the tool that painted it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "card_code.h"
#include "reveal.h"
#include "testkit.h"

namespace {

uint16_t field16(uint32_t offset) { return uint16_t(PictureFile[offset] | PictureFile[offset + 1] << 8); }

TEST(CardFile, HeaderHoldsTheFixedFields) {
    const struct {
        const char* field;
        uint32_t offset;
        bool wide;
        uint16_t value;
    } fields[] = {
        {"manufacturer", 0, false, 0x0a},
        {"version", 1, false, 5},
        {"encoding", 2, false, 1},
        {"bits per pixel", 3, false, 8},
        {"x min", 4, true, 0},
        {"y min", 6, true, 0},
        {"x max", 8, true, 319},
        {"y max", 10, true, 199},
        {"horizontal resolution", 12, true, 0},
        {"vertical resolution", 14, true, 0},
        {"reserved", 64, false, 0},
        {"planes", 65, false, 1},
        {"bytes per line", 66, true, 320},
        {"palette type", 68, true, 1},
    };
    for (const auto& f : fields) EXPECT_EQ(f.wide ? field16(f.offset) : PictureFile[f.offset], f.value) << f.field;
    for (uint32_t i = 16; i < 64; ++i) EXPECT_EQ(PictureFile[i], 0x30) << "16-colour palette byte " << i;
    for (uint32_t i = 70; i < 128; ++i) EXPECT_EQ(PictureFile[i], 0) << "filler byte " << i;
}

TEST(CardFile, CodeEndsOnTheLastPixelThenMarkerAndPalette) {
    CardCode c = walk_card_code(PictureFile, PictureFileSize);
    EXPECT_EQ(c.pixels.size(), 64000u);
    EXPECT_FALSE(c.overshoots) << "the last item must end on pixel 64000";
    EXPECT_FALSE(c.crosses_row);
    EXPECT_LE(c.longest_run, 63);
    ASSERT_LT(c.end, PictureFileSize);
    EXPECT_EQ(PictureFile[c.end], 0x0c) << "marker right after the code";
    EXPECT_EQ(PictureFileSize, c.end + 1 + 768) << "the palette ends the file";
    const uint8_t* palette = card_palette(PictureFile, c);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(palette[i] % 4, 0) << "palette byte " << i;
    // Every colour the card uses is its own, so comparing colours compares indices.
    std::set<uint8_t> used(c.pixels.begin(), c.pixels.end());
    std::set<std::vector<uint8_t>> colours;
    for (uint8_t i : used) colours.insert({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    EXPECT_EQ(colours.size(), used.size());
}

TEST(CardFile, EmbeddedBytesAreTheCommittedFile) {
    std::vector<uint8_t> committed = read_bytes(CARD_PCX);
    ASSERT_EQ(committed.size(), PictureFileSize);
    EXPECT_TRUE(std::equal(committed.begin(), committed.end(), PictureFile));
}

// The painting goes through the C library's sin and pow, whose last bit may
// differ from one processor to another; a pixel on the edge between two
// shades may then tip over. Header, code layout and palette must not change.
TEST(CardFile, PainterRepaintsTheCommittedCard) {
    std::string out = testkit::scratch_dir("picture_paint") + "/card.pcx";
    std::string command = std::string(PAINT_CARD) + " " + out + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> painted = read_bytes(out);
    ASSERT_GT(painted.size(), 128u + 769);
    const char* repaint = "repaint the card: cmake --build <build> --target repaint_card";
    EXPECT_TRUE(std::equal(painted.begin(), painted.begin() + 128, PictureFile)) << repaint;
    CardCode ours = walk_card_code(painted.data(), painted.size()),
             committed = walk_card_code(PictureFile, PictureFileSize);
    ASSERT_EQ(ours.pixels.size(), 64000u);
    ASSERT_EQ(painted.size(), ours.end + 1 + 768);
    EXPECT_TRUE(std::equal(painted.end() - 769, painted.end(), PictureFile + PictureFileSize - 769)) << repaint;
    int differ = 0;
    for (int i = 0; i < 64000; ++i) differ += ours.pixels[i] != committed.pixels[i];
    EXPECT_LE(differ, 64) << repaint;
}

// check_card on a file: its status and what it wrote on stderr.
struct Checked {
    int status;
    std::string said;
};
Checked check_card(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name + ".pcx", said = path + ".stderr";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    int status = std::system(("'" CHECK_CARD "' '" + path + "' 2> '" + said + "'").c_str());
    std::vector<uint8_t> text = read_bytes(said);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

// The build's check refuses each damaged card in one line of its own, which
// names the file, and passes the real one in silence.
TEST(CardCheck, RefusesADamagedCardInOneLineNamingTheFault) {
    std::string dir = testkit::scratch_dir("card_check");
    Checked real = check_card(dir, "card", std::vector<uint8_t>(PictureFile, PictureFile + PictureFileSize));
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.said, "");
    std::set<std::string> messages;
    for (const DamagedCard& d : damaged_cards(PictureFile, PictureFileSize)) {
        SCOPED_TRACE(d.name);
        Checked c = check_card(dir, d.name, d.bytes);
        EXPECT_EQ(c.status, 1);
        ASSERT_FALSE(c.said.empty());
        EXPECT_EQ(c.said.find('\n'), c.said.size() - 1) << "one line: " << c.said;
        EXPECT_EQ(c.said.rfind("check_card: " + dir + "/" + d.name + ".pcx: ", 0), 0u) << c.said;
        EXPECT_NE(c.said.find(d.fault), std::string::npos) << c.said;
        messages.insert(c.said.substr(c.said.find(".pcx: ")));
    }
    EXPECT_EQ(messages.size(), damaged_cards(PictureFile, PictureFileSize).size()) << "each fault its own words";
}

// ImageMagick reads the card to the very same colours, pixel by pixel.
TEST(CardFile, AnotherReaderSeesTheSamePicture) {
    ASSERT_EQ(std::string(IMAGEMAGICK_CONVERT).find("NOTFOUND"), std::string::npos)
        << "convert is not installed: run scripts/setup.sh test";
    std::string command = std::string(IMAGEMAGICK_CONVERT) + " " + CARD_PCX + " -depth 8 rgb:-";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> rgb(320 * 200 * 3 + 1);
    size_t got = std::fread(rgb.data(), 1, rgb.size(), p);
    ASSERT_EQ(pclose(p), 0) << command;
    ASSERT_EQ(got, 320u * 200 * 3);
    CardCode c = walk_card_code(PictureFile, PictureFileSize);
    const uint8_t* palette = card_palette(PictureFile, c);
    int wrong = 0;
    for (int i = 0; i < 64000; ++i)
        for (int k = 0; k < 3; ++k) wrong += rgb[3 * i + k] != palette[3 * c.pixels[i] + k];
    EXPECT_EQ(wrong, 0);
}

}  // namespace
