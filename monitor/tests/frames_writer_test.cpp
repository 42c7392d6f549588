// --frames: a directory it would mix runs in, or cannot make, is refused
// before anything changes; a full disk ends the run with whole frames only.
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>

#include "png_io.h"
#include "testkit.h"
#include "tools.h"

namespace fs = std::filesystem;
using monitor_test::Output;
using monitor_test::run;

namespace {

// Every path under `dir`, one a line, sorted.
std::string listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
}

TEST(Frames, RefusesADirectoryItCannotUseBeforeChangingAnything) {
    std::string dir = testkit::scratch_dir("refuse");
    std::string old = dir + "/old", file = dir + "/file", locked = dir + "/locked";
    fs::create_directories(old);
    for (const char* name : {"/000000.png", "/000001.png", "/notes.txt"}) fclose(fopen((old + name).c_str(), "w"));
    fclose(fopen(file.c_str(), "w"));
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // As root the permission bits do not hold; nobody is refused them.
    uid_t as_user = geteuid() == 0 ? 65534 : 0;
    std::string deep = dir + "/a";
    while (deep.size() < 6000) deep += "/a";
    std::string marker = dir + "/started";
    struct Case {
        uid_t user;
        std::string path, says, prefix = "korvalin-pc: cannot write frames to '", options = "";
    } cases[] = {
        {0, old, "already holds frames (000000.png, ...); remove them or choose another directory"},
        {0, deep, "File name too long"},
        {0, dir + "/" + std::string(300, 'n') + "/out", "File name too long"},
        {0, file + "/out", "'" + file + "' is not a directory"},
        {as_user, locked + "/out/deeper", "Permission denied"},
        // Made, then taken back: the display is refused after the directories are made.
        {0, dir + "/new/out", "standard output is not a terminal", "korvalin-pc: ", "--display terminal"},
    };
    std::string before = listing(dir);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--frames", c.path};
        if (!c.options.empty()) args.insert(args.end(), {"--display", "terminal"});
        args.insert(args.end(), {"/bin/sh", "-c", "touch " + marker});
        testkit::HostRun h = testkit::run_host(args, {.user = c.user});
        Output r = {h.status, h.err};
        std::string tail = c.path.substr(c.path.size() > 60 ? c.path.size() - 60 : 0);
        EXPECT_EQ(r.status, 2) << tail;
        EXPECT_EQ(r.text.rfind(c.prefix, 0), 0u) << r.text.substr(0, 200);
        EXPECT_NE(r.text.find(c.says + "\n"), std::string::npos)
            << r.text.substr(r.text.size() > 200 ? r.text.size() - 200 : 0);
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1);
        EXPECT_EQ(listing(dir), before) << tail;
    }
}

TEST(Frames, AFullDiskEndsTheRunWithWholeFramesAndSaysHowMany) {
    // A disk of three pages (a tmpfs of 12 KiB in a mount namespace of our
    // own, which needs no privilege): the quad's first three frames, of
    // under 4 KiB each, fit; the fourth does not, and its part is removed.
    std::string dir = testkit::scratch_dir("full");
    std::string disk = dir + "/disk", out = disk + "/out";
    fs::create_directories(disk);
    // korvalin-pc under a shell in that namespace, which lists the disk after it.
    std::string then_list = "mount -t tmpfs -o size=12k tmpfs " + disk + " && \"$@\"; s=$?; ls " + out + "; exit $s";
    auto r = testkit::run_host({"--frames", out, testkit::show_dir() + "/KORVALIN.003"},
                               {.under = {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", then_list, "sh"}});
    EXPECT_EQ(r.err, "korvalin-pc: cannot write '" + out +
                         "/000003.png': No space left on device; 3 frames were written; the show was cut short\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "000000.png\n000001.png\n000002.png\n");
}

TEST(Frames, TheSameBytesOnOneProcessorAsOnMany) {
    std::string dir = testkit::scratch_dir("threads");
    for (const char* where : {"one", "many"}) {
        std::vector<std::string> pin;  // one worker thread, or several
        if (where == std::string("one")) pin = {"taskset", "-c", "0"};
        auto r = testkit::run_host({"--frames", dir + "/" + where, testkit::show_dir() + "/KORVALIN.003"}, {.under = pin});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto one = run("cat " + dir + "/one/*.png | sha256sum"), many = run("cat " + dir + "/many/*.png | sha256sum");
    EXPECT_EQ(one.text, many.text);
    EXPECT_EQ(run("ls " + dir + "/one | wc -l").text, "500\n");
}

}  // namespace
