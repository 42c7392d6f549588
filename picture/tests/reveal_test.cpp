// reveal_test.cpp: the decoder, the palette load and the pauses on a private
// device in virtual time, with the card and with small hand-built files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "card_code.h"
#include "device.h"
#include "guest.h"
#include "reveal.h"
#include "services.h"

namespace {

constexpr uint64_t ItemTicks = 50 * device::TicksEmptyLoop;
constexpr uint64_t LongTicks = 65000 * device::TicksPushPopLoop;

device::Block* fresh_device() { return guest::attach_private(device::Clock::virtual_time); }

// A file built item by item behind a blank header, counting its items.
struct Built {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(128, 0);
    uint32_t pixels = 0, items = 0;
    Built& literal(uint8_t b) {
        bytes.push_back(b);
        ++pixels, ++items;
        return *this;
    }
    Built& run(uint8_t count, uint8_t value) {
        bytes.insert(bytes.end(), {uint8_t(0xc0 | count), value});
        pixels += count, ++items;
        return *this;
    }
    Built& fill_to(uint32_t end, uint8_t value) {
        while (pixels < end) run(uint8_t(std::min<uint32_t>(63, end - pixels)), value);
        return *this;
    }
    Built& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
};

struct RevealCase {
    const char* name;
    Built file;
    uint32_t returns;  // offset the decoder stops at
    uint32_t items;    // items read, one pause each
    struct {
        uint16_t offset;
        uint8_t value;
    } screen[4];
};

std::vector<RevealCase> reveal_cases() {
    std::vector<RevealCase> cases;
    {  // C0h 77h: a run of nothing; 77h is used up, never drawn
        Built f;
        f.run(0, 0x77).fill_to(64000, 9).literal(0x0c).raw({0xfc, 0, 0});
        cases.push_back(
            {"empty run", f, uint32_t(f.bytes.size() - 3), f.items, {{0, 9}, {1, 9}, {63999, 9}, {64000, 0x0c}}});
    }
    {  // the run that passes 64000 is the last item read; nothing after it
        Built f;
        f.fill_to(63990, 4).run(20, 5).raw({0x0c, 0x11});
        cases.push_back({"run past the end",
                         f,
                         uint32_t(f.bytes.size() - 2),
                         f.items,
                         {{63989, 4}, {63990, 5}, {64009, 5}, {64010, 0}}});
    }
    {  // at exactly 64000 one more item is read, whatever it is
        Built f;
        f.fill_to(64000, 7).literal(0x42).raw({0x0c});
        cases.push_back(
            {"no marker", f, uint32_t(f.bytes.size() - 1), f.items, {{63999, 7}, {64000, 0x42}, {64001, 0}, {0, 7}}});
    }
    return cases;
}

TEST(RevealPicture, SmallFiles) {
    for (const RevealCase& c : reveal_cases()) {
        SCOPED_TRACE(c.name);
        device::Block* d = fresh_device();
        EXPECT_EQ(reveal_picture(c.file.bytes.data(), uint32_t(c.file.bytes.size())), c.returns);
        EXPECT_EQ(d->virtual_ticks.load(), c.items * ItemTicks) << "one item pause per item";
        for (const auto& p : c.screen) EXPECT_EQ(d->vram[p.offset], p.value) << "offset " << p.offset;
        EXPECT_EQ(std::count(d->vram, d->vram + 65536, 0x77), 0);
    }
}

TEST(RevealPicture, CardStopsOnTheFirstPaletteByte) {
    device::Block* d = fresh_device();
    CardCode c = walk_card_code(PictureFile, PictureFileSize);
    uint16_t stop = reveal_picture(PictureFile, PictureFileSize);
    EXPECT_EQ(stop, PictureFileSize - 768);
    EXPECT_EQ(PictureFile + stop, card_palette(PictureFile, c));
    EXPECT_TRUE(std::equal(c.pixels.begin(), c.pixels.end(), d->vram)) << "the 64000 visible bytes";
    EXPECT_EQ(d->vram[64000], 0x0c) << "the marker, drawn out of sight";
    EXPECT_EQ(std::count(d->vram + 64001, d->vram + 65536, 0), 65536 - 64001);
    EXPECT_EQ(d->virtual_ticks.load(), (c.pixels_after.size() + 1) * ItemTicks) << "the marker's pause too";
}

TEST(ApplyPicturePalette, ShiftsEachByteIntoTheDac) {
    device::Block* d = fresh_device();
    std::vector<uint8_t> file(5 + 768, 0);
    for (int i = 0; i < 768; ++i) file[5 + i] = uint8_t(i * 7 + 3);  // low bits set: a shift, no rounding
    set_dac_color(9, 1, 2, 3);                                       // leaves the index elsewhere
    apply_picture_palette(file.data(), uint32_t(file.size()), 5);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(d->dac[i][k], file[5 + 3 * i + k] >> 2) << "entry " << i;
    EXPECT_EQ(d->dac_index, 0) << "768 components bring the DAC round to entry 0";
    EXPECT_EQ(d->dac_component, 0);
}

TEST(ApplyPicturePalette, CardEntryZeroIsTheBytesAfterTheMarker) {
    device::Block* d = fresh_device();
    apply_picture_palette(PictureFile, PictureFileSize, reveal_picture(PictureFile, PictureFileSize));
    CardCode c = walk_card_code(PictureFile, PictureFileSize);
    EXPECT_EQ(d->dac[0][0], PictureFile[c.end + 1] >> 2);
    EXPECT_EQ(d->dac[0][1], PictureFile[c.end + 2] >> 2);
    EXPECT_EQ(d->dac[0][2], PictureFile[c.end + 3] >> 2);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(d->dac[i / 3][i % 3], PictureFile[c.end + 1 + i] >> 2);
}

// Bytes that end right before a page nobody may read: a read past them
// faults in any build (and ASan's build sees it too).
class Guarded {
public:
    explicit Guarded(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size_ + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + span_ - page, page, PROT_NONE);
        std::copy(bytes.begin(), bytes.end(), data());
    }
    ~Guarded() { munmap(base_, span_); }
    uint8_t* data() const { return base_ + span_ - sysconf(_SC_PAGESIZE) - size_; }
    uint32_t size() const { return uint32_t(size_); }

private:
    size_t size_, span_;
    uint8_t* base_;
};

// However damaged, the decoder and the palette load read only the file.
TEST(RevealPicture, ReadsNothingPastTheFile) {
    for (const DamagedCard& c : damaged_cards(PictureFile, PictureFileSize)) {
        SCOPED_TRACE(c.name);
        device::Block* d = fresh_device();
        Guarded file(c.bytes);
        uint16_t stop = reveal_picture(file.data(), file.size());
        apply_picture_palette(file.data(), file.size(), stop);
        if (std::string(c.name) == "truncated") {  // it stops at the end, drawing what the file held
            CardCode code = walk_card_code(c.bytes.data(), c.bytes.size());
            EXPECT_EQ(stop, file.size());
            EXPECT_TRUE(std::equal(code.pixels.begin(), code.pixels.end(), d->vram));
        }
    }
}

// The loops' costs on the emulated processor give the part its rhythm.
TEST(Pauses, CardRevealsInAboutThreeSecondsALongPauseIsHalfASecond) {
    device::Block* d = fresh_device();
    long_pause();
    EXPECT_EQ(d->virtual_ticks.load(), LongTicks);
    EXPECT_NEAR(double(LongTicks) / device::TicksPerSecond, 0.5, 0.01);
    CardCode c = walk_card_code(PictureFile, PictureFileSize);
    double reveal_s = double((c.pixels_after.size() + 1) * ItemTicks) / device::TicksPerSecond;
    EXPECT_NEAR(reveal_s, 3.0, 0.25);
}

}  // namespace
