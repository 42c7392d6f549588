// dos_emulator_test.cpp: the DOS programs in DOSBox show the native frames.
//
// emulate.sh runs a program of build/dos in the emulator and presses its
// capture key every so often; each capture is the next whole frame the
// emulated VGA shows. A part that waits for the retrace draws right after
// it, so a capture equals, exactly, some frame of the same part's native
// --frames. Only where a part draws at another moment can the VGA scan a
// frame half drawn, as on a real PC: the scroller's first column after a
// 150 ms halt. Such a capture must equal two consecutive native frames, the
// earlier above one line and the later below it. Pictures are compared as 6-bit RGB: the native
// frame's indices through its palette, the capture's colours (the emulator
// widens 6-bit components in its own way, the top six bits are the DAC's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "png_io.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using Picture = std::string;  // 320 x 200 pixels, three 6-bit components each

// A capture of mode 13h as a picture; "" for anything else, such as a
// text-mode screen. The emulator writes 320x200 with its palette (its
// plain VGA machine renders 640x400 in 16-bit colour, which loses bits).
Picture from_capture(const std::string& path) {
    monitor::PngImage png;
    std::string error;
    if (!monitor::read_png(path, &png, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    if (png.width != 320 || png.height != 200) return "";
    Picture p(320 * 200 * 3, '\0');
    for (size_t i = 0; i < 320 * 200; ++i)
        for (int c = 0; c < 3; ++c)
            p[i * 3 + c] = char((png.indexed ? png.palette[png.pixels[i] * 3 + c] : png.pixels[i * 3 + c]) >> 2);
    return p;
}

Picture from_frame(const testkit::Image& f) {
    Picture p(320 * 200 * 3, '\0');
    for (size_t i = 0; i < f.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = char(f.palette[f.pixels[i] * 3 + c] >> 2);
    return p;
}

// A part's native frames, found by their hash, and every colour they use.
struct Native {
    std::string name;
    testkit::Run run;
    std::unordered_multimap<size_t, size_t> by_hash;  // hash -> frame number
    std::set<uint32_t> colours;
};

uint32_t colour_at(const Picture& p, size_t i) {
    return uint32_t(uint8_t(p[i * 3])) << 16 | uint32_t(uint8_t(p[i * 3 + 1])) << 8 | uint8_t(p[i * 3 + 2]);
}

Native native_frames(const std::string& part) {
    Native n{part, testkit::run_frames(part, "native_" + part), {}, {}};
    EXPECT_EQ(n.run.status, 0) << n.run.stderr_text;
    for (size_t k = 0; k < n.run.frames; ++k) {
        testkit::Image f = n.run.frame(k);
        if (!f.graphics()) continue;
        Picture p = from_frame(f);
        n.by_hash.emplace(std::hash<Picture>{}(p), k);
        for (size_t i = 0; i < 320 * 200; ++i) n.colours.insert(colour_at(p, i));
    }
    return n;
}

// The native frame a capture equals, or -1.
long matching_frame(const Native& n, const Picture& p) {
    auto [from, to] = n.by_hash.equal_range(std::hash<Picture>{}(p));
    for (auto it = from; it != to; ++it)
        if (from_frame(n.run.frame(it->second)) == p) return long(it->second);
    return -1;
}

// A capture the VGA scanned while the part drew: its rows above some line
// equal native frame k and the rest frame k + 1. Returns k, or -1.
long torn_frame(const Native& n, const Picture& p) {
    constexpr size_t Row = 320 * 3;
    auto leading = [&](const Picture& f) {  // rows from the top equal to f
        size_t r = 0;
        while (r < 200 && p.compare(r * Row, Row, f, r * Row, Row) == 0) ++r;
        return r;
    };
    auto trailing = [&](const Picture& f) {  // rows from the bottom equal to f
        size_t r = 0;
        while (r < 200 && p.compare((199 - r) * Row, Row, f, (199 - r) * Row, Row) == 0) ++r;
        return r;
    };
    Picture next = from_frame(n.run.frame(0));
    for (size_t k = 0; k + 1 < n.run.frames; ++k) {
        Picture here = std::move(next);
        next = from_frame(n.run.frame(k + 1));
        if (here.size() == p.size() && next.size() == p.size() && leading(here) + trailing(next) >= 200) return long(k);
    }
    return -1;
}

bool colours_within(const Native& n, const Picture& p) {
    for (size_t i = 0; i < 320 * 200; ++i)
        if (!n.colours.count(colour_at(p, i))) return false;
    return true;
}

std::vector<std::string> captures(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs emulate.sh for each program side by side; true when all succeeded.
// `key` ("Escape@20") is pressed that long after the start.
bool emulate(const std::vector<std::string>& programs, const std::string& out, double every_s,
             const std::string& key = "") {
    std::string cmd;
    for (const std::string& p : programs)
        cmd += "(sh '" KORVALIN_SOURCE_DIR "/tests/dos/emulate.sh' '" KORVALIN_BUILD_DIR "' " + p + " '" + out + "/" +
               p + "' " + std::to_string(every_s) + " " + key + " || touch '" + out + "/" + p + ".failed') & ";
    cmd += "wait";
    if (std::system(cmd.c_str()) != 0) return false;
    for (const std::string& p : programs)
        if (fs::exists(out + "/" + p + ".failed")) return false;
    return true;
}

const std::vector<std::string> AllParts = {"KORVALIN.001", "KORVALIN.002", "KORVALIN.003", "KORVALIN.004",
                                           "KORVALIN.005", "KORVALIN.006", "KORVALIN.007"};

TEST(DosEmulator, RetracePartsShowNativeFramesExactly) {
    const std::vector<std::string> parts = {"KORVALIN.002", "KORVALIN.003", "KORVALIN.004", "KORVALIN.005"};
    std::string out = testkit::scratch_dir("emulator");
    ASSERT_TRUE(emulate(parts, out, 0.9)) << "see " << out;
    for (const std::string& part : parts) {
        Native n = native_frames(part);
        size_t shown = 0, equal = 0, torn = 0;
        for (const std::string& c : captures(out + "/" + part + "/shots")) {
            Picture p = from_capture(c);
            if (p.empty()) continue;  // text mode, before or after the part
            ++shown;
            if (matching_frame(n, p) >= 0) ++equal;
            else if (torn_frame(n, p) >= 0) ++torn;
            else ADD_FAILURE() << c << " equals no native frame of " << part << ", nor two consecutive ones torn";
        }
        std::printf("%s: %zu of %zu screenshots equal a native frame, %zu torn between two\n", part.c_str(), equal,
                    shown, torn);
        EXPECT_GE(shown, 4u) << part << ": too few screenshots in " << out;
    }
}

// Each capture of the whole show is given to a part: one with a native frame
// equal to it, or else one whose frames use every colour it shows (a
// lattice part draws while the VGA scans out). The parts must follow in
// order, each seen at least once. A capture taken in the instant of a mode
// switch (the text screen's planes read as pixels under the BIOS palette)
// belongs to no part at all: one or two of those are let through, named;
// a capture that only an earlier part explains is out of order.
TEST(DosEmulator, LauncherRunsThePartsInOrder) {
    std::string out = testkit::scratch_dir("emulator");
    ASSERT_TRUE(emulate({"KORVALIN.EXE"}, out, 1.5)) << "see " << out;
    std::vector<Native> natives;
    for (const std::string& part : AllParts) natives.push_back(native_frames(part));
    size_t current = 0;
    std::vector<size_t> seen(AllParts.size(), 0);
    std::vector<std::string> of_none;
    std::string trace;
    for (const std::string& c : captures(out + "/KORVALIN.EXE/shots")) {
        Picture p = from_capture(c);
        if (p.empty() || p.find_first_not_of('\0') == Picture::npos) continue;  // text mode, or all black
        std::vector<size_t> exact, alike;
        for (size_t i = 0; i < natives.size(); ++i) {
            if (matching_frame(natives[i], p) >= 0) exact.push_back(i);
            else if (colours_within(natives[i], p)) alike.push_back(i);
        }
        const std::vector<size_t>& candidates = exact.empty() ? alike : exact;
        if (candidates.empty()) {
            of_none.push_back(c);
            trace += " ?";
            continue;
        }
        auto next = std::find_if(candidates.begin(), candidates.end(), [&](size_t i) { return i >= current; });
        ASSERT_NE(next, candidates.end())
            << c << " belongs to no part at or after " << AllParts[current] << "; so far" << trace;
        current = *next;
        ++seen[current];
        trace += " " + AllParts[current].substr(9) + (exact.empty() ? "~" : "");
    }
    std::printf("parts of the captures in order (~: by colours, ?: of none):%s\n", trace.c_str());
    for (const std::string& c : of_none) std::printf("of no part: %s\n", c.c_str());
    EXPECT_LE(of_none.size(), 2u) << "too many captures belong to no part; see " << out;
    for (size_t i = 0; i < AllParts.size(); ++i) EXPECT_GT(seen[i], 0u) << AllParts[i] << " never seen";
}

// Esc or Ctrl-C ends the show at the next wait: the emulator is back at the
// DOS prompt (its captures there are named after its shell, dosbox_*.png),
// in text mode, long before the show's two minutes. (A capture asked for
// just before the part ended may still show its last frame.)
class DosKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(DosKeys, EndTheShowInTextMode) {
    std::string out = testkit::scratch_dir("emulator");
    ASSERT_TRUE(emulate({"KORVALIN.EXE"}, out, 1, std::string(GetParam()) + "@20")) << "see " << out;
    std::vector<std::string> at_prompt;
    for (const std::string& c : captures(out + "/KORVALIN.EXE/shots"))
        if (fs::path(c).filename().string().rfind("dosbox_", 0) == 0) at_prompt.push_back(c);
    ASSERT_GE(at_prompt.size(), 2u) << "the show did not end after " << GetParam() << "; see " << out;
    EXPECT_TRUE(from_capture(at_prompt.back()).empty()) << at_prompt.back() << " is not a text-mode screen";
}

INSTANTIATE_TEST_SUITE_P(EscAndCtrlC, DosKeys, ::testing::Values("Escape", "ctrl+c"));

std::string text_of(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// The emulator's VGA BIOS, asked for mode 13h, leaves in its DAC exactly the
// table the show's default palette is pinned to (services_test checks ours
// against it).
TEST(DosEmulator, BiosDefaultPaletteIsTheMeasuredTable) {
    std::string out = testkit::scratch_dir("bios_palette"), table = out + "/table.txt";
    std::string cmd = "sh '" KORVALIN_SOURCE_DIR "/tests/dos/bios_palette.sh' '" KORVALIN_BUILD_DIR "' '" + out +
                      "/run' > '" + table + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << out;
    EXPECT_EQ(text_of(table), text_of(KORVALIN_SOURCE_DIR "/tests/dos/bios_palette.txt"));
}

}  // namespace
