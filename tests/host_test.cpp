// korvalin-pc's command line, its errors, and guests without a valid device.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "device.h"
#include "png_io.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string err;
};

// Runs a shell command line, its stderr captured.
Result shell(const std::string& command) {
    std::string err_file = testkit::scratch_dir("shell") + "/stderr";
    int status = system((command + " >/dev/null 2>" + err_file).c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ""};
    if (FILE* f = fopen(err_file.c_str(), "r")) {
        char buf[4096];
        size_t n = fread(buf, 1, sizeof buf, f);
        r.err.assign(buf, n);
        fclose(f);
    }
    return r;
}

int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST(Host, RefusesABadCommandLineBeforeAnyGuestStarts) {
    std::string pc = testkit::show_dir() + "/korvalin-pc";
    std::string marker = testkit::scratch_dir("host_refuses") + "/started";
    // A guest that would leave a mark if it ran.
    std::string guest = "/bin/sh -c 'touch " + marker + "'";
    // clang-format off
    struct Case { std::string args; } cases[] = {
        {"--bogus"},
        {"--display sideways"},
        {"--frames"},
        {"--frames /proc/no/such/dir " + testkit::show_dir() + "/KORVALIN"},
        {"/no/such/program"},
        {testkit::show_dir()},  // a directory
    };
    // clang-format on
    for (const Case& c : cases) {
        Result r = shell(pc + " " + c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("korvalin-pc: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(shell(pc + " --help").status, 0);
    EXPECT_EQ(shell(pc + " --version").status, 0);
}

TEST(Host, EndsWithTheProgramsExitStatus) {
    std::string pc = testkit::show_dir() + "/korvalin-pc --virtual-time ";
    EXPECT_EQ(shell(pc + "/bin/sh -c 'exit 7'").status, 7);
    EXPECT_EQ(shell(pc + "/bin/sh -c 'kill -KILL $$'").status, 128 + 9);
}

TEST(Host, AGuestWithoutAValidDeviceRunsUnderAHostOfItsOwn) {
    std::string dir = testkit::scratch_dir("host_device");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");
    fs::create_symlink(testkit::show_dir() + "/korvalin-pc", dir + "/korvalin-pc");
    std::string guest = "cd " + dir + " && ";
    EXPECT_EQ(shell(guest + "./KORVALIN.001").status, 0) << "no device at all: re-executed quietly";
    // A regular file of the block's very size is no device either, and stays untouched.
    std::string decoy = dir + "/decoy";
    std::string decoy_bytes((sizeof(device::Block) + 4095) / 4096 * 4096, 'A');
    std::ofstream(decoy) << decoy_bytes;
    // The variable's value, then the descriptors the shell opens for it.
    // clang-format off
    struct Case { std::string value, redirect; } cases[] = {
        {"garbage", ""},
        {"77:78", ""},                          // descriptors that are not open
        {"0:2", ""},                            // descriptors of the wrong files
        {"3:3", "3</etc/hostname"},             // a regular file of the wrong size
        {"3:4", "3<>" + decoy + " 4<>" + decoy}, // a regular file of the right size
    };
    // clang-format on
    for (const Case& c : cases) {
        Result r = shell(guest + "KORVALIN_DEVICE=" + c.value + " ./KORVALIN.001 " + c.redirect);
        EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
        // The host of its own plays unseen here (no display, output to a pipe) and says so in a line of its own.
        EXPECT_EQ(lines(r.err), 2) << c.value << ": " << r.err;
        EXPECT_NE(r.err.find("names no valid device"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("plays unseen"), std::string::npos) << r.err;
    }
    std::ifstream in(decoy);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, decoy_bytes);
}

TEST(Frames, AreIndexedPngsWithTheDacAndAFiveBySixPixelAspect) {
    testkit::Run run = testkit::run_frames(TEST_GUEST, "frames_format");
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    ASSERT_EQ(run.frames, 5u);
    monitor::PngImage png;
    std::string error;
    ASSERT_TRUE(monitor::read_png(run.dir + "/000000.png", &png, &error)) << error;
    EXPECT_TRUE(png.indexed);
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    EXPECT_EQ(png.phys_x * 5, png.phys_y * 6) << "pixels 5 wide to 6 tall";
    testkit::Image f = run.frame(0);
    EXPECT_EQ(f.at(0, 0), 40);
    EXPECT_EQ(f.at(319, 199), 40);
    // 6-bit v is written as (v << 2) | (v >> 4): entry 15 (63, 63, 63) is white,
    // entry 1 (0, 0, 42) is (0, 0, 170).
    EXPECT_EQ(f.palette[15 * 3], 255);
    EXPECT_EQ(f.palette[1 * 3 + 2], 170);
    for (const auto& e : fs::directory_iterator(run.dir)) EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

}  // namespace
