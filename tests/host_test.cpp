// korvalin-pc's command line, its errors, and guests without a valid device.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device.h"
#include "png_io.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using testkit::HostRun;
using testkit::run_host;
using testkit::words;

// korvalin-pc with `line`'s words in `dir`.
HostRun run_in(const std::string& dir, const std::string& line) { return run_host(words(line), {.dir = dir}); }

int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Host, RefusesABadCommandLineBeforeAnyGuestStarts) {
    std::string marker = testkit::scratch_dir("host_refuses") + "/started";
    // A guest that would leave a mark if it ran.
    std::string guest = "/bin/sh -c 'touch " + marker + "'";
    std::string links = testkit::scratch_dir("host_refuses_links");
    fs::create_symlink(links + "/loop", links + "/loop");
    fs::create_symlink(links + "/nothing", links + "/dangling");
    // clang-format off
    struct Case { std::string args; const char* says = ""; } cases[] = {
        {"--bogus"},
        {"--display sideways"},
        {"--frames"},
        {"--frames /proc/no/such/dir " + testkit::show_dir() + "/KORVALIN"},
        {"/no/such/program", "': no such program"},
        {testkit::show_dir(), "': not an executable file"},  // a directory
        {links + "/loop", "/loop': Too many levels of symbolic links"},
        {links + "/dangling", "/dangling': no such program"},
        {"/etc/passwd/program", "': Not a directory"},
    };
    // clang-format on
    for (const Case& c : cases) {
        HostRun r = run_host(words(c.args));
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("korvalin-pc: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::string(c.says) + "\n"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(run_host({"--help"}).status, 0);
    EXPECT_EQ(run_host({"--version"}).status, 0);
}

// --start-at, --end-at and --speed: a bad one is refused in one line with
// status 2 before anything is made.
TEST(Host, RefusesABadWhenOrSpeedInOneLineBeforeAnythingIsMade) {
    std::string dir = testkit::scratch_dir("when");
    std::string pc = "--frames out ";
    std::string guest = std::string(" ") + TEST_GUEST;
    // clang-format off
    struct Case { std::string args; const char* says; } cases[] = {
        {"--start-at x",                    "--start-at 'x': not a time: give seconds (57.1), M:SS (0:57.1)"},
        {"--start-at=",                     "--start-at needs a WHEN"},
        {"--end-at",                        "--end-at needs a value"},
        {"--start-at -1",                   "before the start"},
        {"--end-at 1:60",                   "--end-at '1:60': minutes and seconds after a colon run 0 to 59"},
        {"--start-at 4000.5f",              "not a frame number"},
        {"--end-at 10 --start-at 20",       "--end-at '10' comes before --start-at '20'"},
        {"--start-at cube --end-at 0:30",   "--end-at '0:30' comes before --start-at 'cube'"},
        {"--start-at cube" + guest,         "names KORVALIN.005 \u00b7 wire cube, which this run does not play"},
        {"--start-at 1\n2",                 "--start-at '1\\n2': not a time"},  // one line whatever it holds
        {"--speed 3",                       "--speed takes 1/8, 1/4, 1/2, 1, 2 or 4, not '3'"},
        {"--speed=",                        "--speed takes"},
        {"--speed 1/16" + guest,            "--speed takes"},
    };
    // clang-format on
    for (const Case& c : cases) {
        HostRun r = run_in(dir, pc + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(lines(r.err), 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("korvalin-pc: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.args;
    }
    HostRun r = run_in(dir, pc + "--start-at 0 --end-at 0:00.1 --speed 1/2x" + guest);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Host, EndsWithTheProgramsExitStatus) {
    EXPECT_EQ(run_host({"--virtual-time", "/bin/sh", "-c", "exit 7"}).status, 7);
    EXPECT_EQ(run_host({"--virtual-time", "/bin/sh", "-c", "kill -KILL $$"}).status, 128 + 9);
}

TEST(Host, ShowsNothingWithoutSpinningWhenNoDisplayIsAsked) {
    // --display none in real time: the host sleeps until the guest ends; a
    // second of show costs it next to no processor time.
    testkit::Host host({"--display", "none", "/bin/sleep", "1"});
    EXPECT_EQ(host.wait_for_end(std::chrono::seconds(30)), 0);
    const rusage& use = host.usage;
    double cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    // A spin would take the whole second; starting up (under the sanitizers
    // too) takes a fraction. A wait that woke every 10 ms would switch 100 times.
    EXPECT_LT(cpu_s, 0.5) << "processor time of a second's sleep under --display none";
    EXPECT_LT(use.ru_nvcsw, 50) << "voluntary context switches";
}

TEST(Host, AGuestWithoutAValidDeviceRunsUnderAHostOfItsOwn) {
    std::string dir = testkit::scratch_dir("host_device");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");
    fs::create_symlink(testkit::show_dir() + "/korvalin-pc", dir + "/korvalin-pc");
    testkit::HostOptions guest = {.dir = dir, .program = "./KORVALIN.001"};
    EXPECT_EQ(run_host({}, guest).status, 0) << "no device at all: re-executed quietly";
    // A regular file of the block's very size is no device either, and stays untouched.
    std::string decoy = dir + "/decoy";
    std::string decoy_bytes((sizeof(device::Block) + 4095) / 4096 * 4096, 'A');
    std::ofstream(decoy) << decoy_bytes;
    // The variable's value, then the descriptors opened for it.
    // clang-format off
    struct Case { std::string value; std::vector<testkit::OpenFile> files; } cases[] = {
        {"garbage", {}},
        {"77:78", {}},                                          // descriptors that are not open
        {"0:2", {}},                                            // descriptors of the wrong files
        {"3:3", {{3, "/etc/hostname", O_RDONLY}}},              // a regular file of the wrong size
        {"3:4", {{3, decoy, O_RDWR}, {4, decoy, O_RDWR}}},      // a regular file of the right size
    };
    // clang-format on
    for (const Case& c : cases) {
        guest.env = {"KORVALIN_DEVICE=" + c.value};
        guest.files = c.files;
        HostRun r = run_host({}, guest);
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

// The host a guest starts for itself hands it a device it cannot take
// either (as one of another build does): the guest says so and ends, where
// it would start host after host forever.
TEST(Host, AGuestStartsAHostOfItsOwnOnceOnly) {
    std::string dir = testkit::scratch_dir("own_host_once");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");
    std::ofstream(dir + "/korvalin-pc") << "#!/bin/sh\nshift\nKORVALIN_DEVICE=garbage exec \"$@\"\n";  // after its "--"
    fs::permissions(dir + "/korvalin-pc", fs::perms::owner_all);
    HostRun r = run_host({"garbage"}, {.dir = dir, .env = {"KORVALIN_DEVICE=1:2"}, .program = "./KORVALIN.001"},
                         std::chrono::seconds(10));
    EXPECT_EQ(r.status, 127) << r.err.substr(0, 1000);
    EXPECT_EQ(r.err, "KORVALIN.001: KORVALIN_DEVICE names no valid device (its parcel is not a socket); starting a host "
                     "of its own\nKORVALIN.001: the korvalin-pc it started hands it no device it can use (not of the "
                     "form <parcel>:<lifeline>); ending\n");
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

// Every option with a value takes it as the next word or after '='; a
// flag given a value is refused.
TEST(Host, TakesBothFormsOfEveryOptionWithAValue) {
    std::string dir = testkit::scratch_dir("forms");
    std::string guest = std::string(" ") + TEST_GUEST;
    // clang-format off
    struct Case { std::string args; int status; const char* frames; } cases[] = {
        {"--frames f1",                                 0, "f1"},
        {"--frames=f2",                                 0, "f2"},
        {"--frames=f3 --display=none --scale=integer",  0, "f3"},
        {"--virtual-time --display none --scale stretch --screenshots=.", 0, nullptr},
        {"--virtual-time --display=none --fullscreen",  0, nullptr},
        {"--virtual-time --terminal-mode sixel --colors=16", 0, nullptr},
        {"--virtual-time --terminal-mode=kitty --colors 8",  0, nullptr},
        {"--terminal-mode=braille --virtual-time",      2, nullptr},
        {"--colors=24 --virtual-time",                  2, nullptr},
        {"--display=sideways --virtual-time",           2, nullptr},
        {"--display= --virtual-time",                   2, nullptr},
        {"--fullscreen=yes --virtual-time",             2, nullptr},
        {"--virtual-time=1",                            2, nullptr},
        {"--help=1",                                    2, nullptr},
        {"--frames= ",                                  2, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        HostRun r = run_in(dir, c.args + guest);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_EQ(lines(r.err), c.status ? 1 : 0) << c.args << ": " << r.err;
        if (c.frames) {
            EXPECT_TRUE(fs::exists(dir + "/" + c.frames + "/000004.png")) << c.args;
        }
    }
}

// The default program is the KORVALIN beside korvalin-pc, run in its own
// directory; with a PROGRAM the current directory stays.
TEST(Host, PlaysItsDefaultShowFromAnyDirectory) {
    std::string with_parts = testkit::scratch_dir("with_parts"), bare = testkit::scratch_dir("bare");
    for (const std::string& dir : {with_parts, bare})
        for (const char* name : {"korvalin-pc", "KORVALIN"})
            fs::copy_file(testkit::show_dir() + "/" + name, dir + "/" + name);
    testkit::stand_in_parts(with_parts, TEST_GUEST);
    std::string elsewhere = testkit::scratch_dir("elsewhere");
    // What the show gives when started in its own directory.
    testkit::Run reference = testkit::run_frames(with_parts + "/KORVALIN", "reference", {}, with_parts);
    ASSERT_EQ(reference.status, 0);
    ASSERT_GT(reference.frames, 280u) << "four seconds of pauses and seven parts";
    // clang-format off
    struct Case { std::string pc, command; bool same_show; const char* says; } cases[] = {
        {with_parts, "--frames out1",                              true,  nullptr},
        {with_parts, "--frames out2 " + with_parts + "/KORVALIN",  false, "holds no part program"},
        {bare,       "--frames out3",                              false, "holds no part program"},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        HostRun r = run_host(words(c.command), {.dir = elsewhere, .program = c.pc + "/korvalin-pc"});
        std::string out = elsewhere + "/out" + std::to_string(++n);
        EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
        EXPECT_EQ(lines(r.err), c.says ? 1 : 0) << c.command << ": " << r.err;
        if (c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        bool same = true;
        for (size_t f = 0; f < reference.frames && same; ++f) {
            char name[32];
            snprintf(name, sizeof name, "/%06zu.png", f);
            same = bytes_of(out + name) == bytes_of(reference.dir + name);
        }
        EXPECT_EQ(same, c.same_show) << c.command;
    }
}

// KORVALIN_TIMING keeps the trace only in a regular file named by an
// absolute path: a pipe (with or without a reader) or a device is refused
// in one line, never waited for, and nothing else is made. The launcher's
// case: said once for the whole show, not again by each part.
TEST(Host, TheTimingTraceGoesOnlyToARegularFile) {
    std::string dir = testkit::scratch_dir("timing_trace");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");  // five retraces
    std::string show = dir + "/show";
    fs::create_directory(show);
    fs::copy_file(testkit::show_dir() + "/KORVALIN", show + "/KORVALIN");
    for (int n = 1; n <= 7; ++n) fs::copy_file(TEST_GUEST, show + "/KORVALIN.00" + std::to_string(n));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    fs::create_directory(dir + "/subdir");
    std::ofstream(dir + "/kept") << "before\n";
    // clang-format off
    struct Case { std::string trace; const char* says; std::string program = "./KORVALIN.001"; } cases[] = {
        {dir + "/fifo",                     "fifo': not a regular file"},
        {dir + "/fifo",                     "fifo': not a regular file", "./KORVALIN"},
        {"trace.txt",                       "'trace.txt': not an absolute path"},
        {"/dev/null",                       "'/dev/null': not a regular file"},
        {dir + "/subdir",                   "subdir': not a regular file"},
        {dir + "/no/such/trace",            "trace': No such file or directory"},
        {dir + "/made",                     ""},
        {dir + "/kept",                     ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string where = c.program == "./KORVALIN" ? show : dir;
        auto before = std::distance(fs::directory_iterator(where), fs::directory_iterator());
        HostRun r = run_host({"--display", "none", c.program}, {.dir = where,
                                                                .env = {"KORVALIN_TIMING=" + c.trace},
                                                                .files = {{0, "/dev/null", O_RDONLY}}},
                             std::chrono::seconds(20));
        std::string at = c.trace + " " + c.program + ": " + r.err;
        EXPECT_EQ(r.status, 0) << at;
        if (c.says[0]) {
            EXPECT_EQ(lines(r.err), 1) << at;
            EXPECT_NE(r.err.find("KORVALIN_TIMING='"), std::string::npos) << at;
            EXPECT_NE(r.err.find(std::string(c.says) + "; no timing trace is kept\n"), std::string::npos) << at;
        } else {
            EXPECT_EQ(r.err, "") << at;
            std::string trace = bytes_of(c.trace);
            EXPECT_NE(trace.find("KORVALIN.001 run "), std::string::npos) << trace;
            EXPECT_EQ(trace.rfind("before\n", 0), c.trace == dir + "/kept" ? 0u : std::string::npos) << trace;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(where), fs::directory_iterator()),
                  before + (c.trace == dir + "/made")) << at;
    }
}

// Under a tight address-space limit the host runs, or says in one line that
// it cannot (status 2) and leaves nothing it made, or that it ran out while
// recording (status 1) and keeps what was recorded, as on a full disk:
// across the range where the loader, the recorders' threads and the
// host's own give out in turn. No process of the show is left.
// Outputs: each a row of options and what it makes in the scratch folder.
TEST(Host, UnderAMemoryLimitRunsOrSaysWhyInOneLine) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than any limit here";
#endif
    std::string dir = testkit::scratch_dir("memory_limit");
    std::string guest = dir + "/KORVALIN.015";
    fs::create_symlink(TEST_GUEST, guest);
    struct Output {
        const char* option;  // followed by the target, unless empty
        const char* target;  // "": nothing is made
    } outputs[] = {{"", ""}, {"--frames", "frames"}, {"--record", "x.mov"}};
    // The status of one run at `mb` megabytes.
    auto run = [&](int mb, const Output& out) {
        std::string where = dir + "/out", target = where + "/" + out.target;
        fs::create_directory(where);
        std::string option = *out.option ? std::string(out.option) + " " + target + " " : "";
        testkit::Host host(words("--virtual-time " + option + guest + " 30"),
                           {.address_space_limit = off_t(mb) * 1024 * 1024});
        int status = host.wait_for_end(std::chrono::minutes(1));
        std::string err = host.stderr_text();
        std::string at = std::to_string(mb) + " MB, " + option + ": " + std::to_string(status) + " " + err;
        if (status == 0) {
            EXPECT_TRUE(!*out.target || fs::exists(target)) << at;
            EXPECT_EQ(err, "") << at;
        } else {
            // The loader's own word when a library does not fit (the host's or the guest's).
            bool loader = status == 127 && err.find("error while loading shared libraries") != std::string::npos;
            EXPECT_TRUE(status == 1 || status == 2 || loader) << at;
            EXPECT_EQ(lines(err), 1) << at;
            for (const auto& e : fs::directory_iterator(where))
                EXPECT_TRUE(status == 1 && e.path() == target) << at << e.path();
        }
        EXPECT_EQ(host.left_behind(), std::vector<pid_t>{}) << at;
        fs::remove_all(where);
        return status;
    };
    const Output& recording = outputs[2];
    int started = 0;  // the lowest limit under which a recording started
    for (int mb = 150; mb <= 300; mb += 3)
        for (const Output& out : outputs)
            if (int status = run(mb, out); status <= 1 && &out == &recording && !started) started = mb;
    ASSERT_GT(started, 0) << "no recording started up to 300 MB";
    // Just above it the recorder runs out mid-show, and the show ends from
    // whichever thread met the limit: each limit there run several times.
    for (int mb = started - 2; mb <= started + 2; ++mb)
        for (int i = 0; i < 16; ++i) run(mb, recording);
}

}  // namespace
