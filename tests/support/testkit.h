// testkit.h: running the show's programs in virtual time and looking at
// their frames as pictures.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "launch.h"

namespace testkit {

// An indexed picture as the host writes it: one byte a pixel and the
// 8-bit palette the PNG carries (mode 13h frames are 320x200).
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;   // width * height indices
    std::vector<uint8_t> palette;  // 256 * 3 bytes, 8-bit components
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool graphics() const { return width == 320 && height == 200; }
};

Image load_png(const std::string& path);
void save_png(const std::string& path, const Image& image);

// A file's bytes ("" when it cannot be read).
std::string file_bytes(const std::string& path);

// build/show: KORVALIN, KORVALIN.001..007 and korvalin-pc.
std::string show_dir();
// A fresh, empty directory for this test's output, under
// build/test-output/<Suite.Test>/<name>, so tests may run side by side.
std::string scratch_dir(const std::string& name);

// Copies `guest` into `dir` under each part's file name: a launcher's
// stand-in show.
void stand_in_parts(const std::string& dir, const std::string& guest);

struct Output {
    int status = -1;   // exit status, or 128 + signal
    std::string text;  // standard output (and standard error with `with_stderr`)
};

// Runs `command` with /bin/sh and collects what it prints: for the tools a
// test looks with (ffprobe, tmux, xdotool), never korvalin-pc (launch.h).
Output shell(const std::string& command, bool with_stderr = false);

// Passes when `program` is on PATH, else fails naming it: scripts/setup.sh
// test installs every tool the tests use, so a missing one is a fault.
testing::AssertionResult installed(const std::string& program);

// The frame `seconds` of show time on from frame n's start (back when
// negative), kept to the show's frames: where a seek key goes.
uint32_t seconds_on(uint32_t frame, int64_t seconds);

struct Run {
    int status = -1;  // korvalin-pc's exit status
    std::string dir;  // where the frames are
    std::string stderr_text;
    size_t frames = 0;                       // how many frames were written
    std::string frame_path(size_t n) const;  // DIR/nnnnnn.png
    Image frame(size_t n) const;             // loads it
};

// Runs `korvalin-pc --frames DIR [extra...] program` in virtual time, with
// `workdir` (default: a scratch directory) as the current directory.
// `program` is a path, or a bare name looked up in show_dir(); `extra` are
// options of korvalin-pc, `program_args` are passed on to the program.
Run run_frames(const std::string& program, const std::string& name, const std::vector<std::string>& extra = {},
               const std::string& workdir = "", const std::vector<std::string>& program_args = {});

// Compares `actual` with tests/golden/<name>.png. On a difference it writes
// <name>_actual.png and <name>_diff.png (wrong pixels magenta) under
// build/test-output/golden and returns a message naming the three paths;
// on a match it returns "". With KORVALIN_UPDATE_GOLDEN=1 set it writes the
// expectation instead.
std::string compare_golden(const Image& actual, const std::string& name);

// A true-colour picture, as the window's scalings draw it: RGB triples.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
RgbImage load_rgb_png(const std::string& path);
void save_rgb_png(const std::string& path, const RgbImage& image);
// compare_golden for a true-colour picture: the same paths, the same diff.
std::string compare_golden(const RgbImage& actual, const std::string& name);

// The DAC entry i of a frame's palette back as 6-bit components.
struct Rgb6 {
    uint8_t r, g, b;
};
Rgb6 dac6(const Image& image, int index);

}  // namespace testkit
