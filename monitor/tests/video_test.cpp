// --record: what ffprobe and ffmpeg find in the files, against the frames
// of --frames for the same run, and files that are cut short.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>

#include "output_file.h"
#include "png_io.h"
#include "testkit.h"
#include "tools.h"
#include "yuv.h"

namespace fs = std::filesystem;
using monitor_test::quote;
using monitor_test::run;
using monitor_test::run_pc;

namespace {

const std::string Part = "KORVALIN.003";  // the quad: 500 frames, 7 s of show
constexpr int Middle = 250;


// One run of the part as frames, and one recording of each kind, for all tests.
class Recording : public testing::Test {
protected:
    static void SetUpTestSuite() {
        frames_ = new testkit::Run(testkit::run_frames(Part, "video_frames"));
        dir_ = new std::string(testkit::scratch_dir("video"));
        for (const char* ext : {".mov", ".mp4"}) {
            auto r = run_pc("--record " + quote(*dir_ + "/show" + ext) + " " + testkit::show_dir() + "/" + Part, {}, true);
            status_[ext[2] == 'o'] = r.status;
        }
    }
    static void TearDownTestSuite() {
        delete frames_;
        delete dir_;
    }
    static std::string file(const char* ext) { return *dir_ + "/show" + ext; }

    // key=value pairs of the video stream, as ffprobe gives them.
    static std::string probe(const std::string& path) {
        return run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                   "stream=codec_name,pix_fmt,width,height,r_frame_rate,sample_aspect_ratio,color_space,"
                   "color_primaries,color_transfer,nb_read_packets -of default=noprint_wrappers=1 " +
                   quote(path))
            .text;
    }
    // Frame n of a video as a PNG (an indexed one from a palette stream).
    static std::string decode(const std::string& path, int n, const std::string& filter) {
        std::string out = *dir_ + "/decoded-" + fs::path(path).extension().string().substr(1) + ".png";
        auto r = run("ffmpeg -v error -y -i " + quote(path) + " -vf 'select=eq(n\\," + std::to_string(n) + ")" +
                         filter + "' -frames:v 1 " + quote(out),
                     true);
        EXPECT_EQ(r.status, 0) << r.text;
        return out;
    }

    static testkit::Run* frames_;
    static std::string* dir_;
    static int status_[2];  // .mp4, .mov
};
testkit::Run* Recording::frames_;
std::string* Recording::dir_;
int Recording::status_[2];

// The mp4's input, pure: BT.709's matrix in limited range, and each screen
// pixel a whole block of one colour in every plane.
TEST(Yuv, Bt709InLimitedRange) {
    struct Case {
        uint8_t rgb[3], yuv[3];
    } cases[] = {
        {{0, 0, 0}, {16, 128, 128}},      // black: the foot of the range, no colour
        {{255, 255, 255}, {235, 128, 128}},  // white: the top of luma
        {{255, 0, 0}, {63, 102, 240}},    // red: Y = 16 + 219 * 0.2126, V at its top
        {{0, 0, 255}, {32, 240, 118}},    // blue: U at its top
    };
    for (const Case& c : cases) {
        uint8_t y, u, v;
        monitor::bt709(c.rgb, &y, &u, &v);
        EXPECT_EQ((std::vector<int>{y, u, v}), (std::vector<int>{c.yuv[0], c.yuv[1], c.yuv[2]}))
            << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
}

TEST(Yuv, EveryScreenPixelIsAWholeBlockAndASameScreenIsSkipped) {
    struct Case {
        int width, height;  // the video
        bool text;          // the 640x400 text screen, else 320x200 graphics
    } cases[] = {{1280, 800, false}, {1600, 1200, false}, {1280, 800, true}, {320, 200, false}};
    for (const Case& c : cases) {
        auto f = std::make_unique<monitor::Frame>();
        f->width = c.text ? 640 : 320;
        f->height = c.text ? 400 : 200;
        for (int i = 0; i < 256; ++i) f->dac[i][0] = uint8_t(i % 64), f->dac[i][1] = uint8_t(i / 4), f->dac[i][2] = uint8_t(63 - i % 64);
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) f->pixels[y * f->width + x] = uint8_t(x * 7 + y * 13);
        std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t(c.width) * c.height),
                                          std::vector<uint8_t>(size_t(c.width) * c.height / 4),
                                          std::vector<uint8_t>(size_t(c.width) * c.height / 4)};
        uint8_t* const out[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const int stride[3] = {c.width, c.width / 2, c.width / 2};
        monitor::YuvConverter yuv(c.width, c.height);
        ASSERT_TRUE(yuv.convert(*f, out, stride));
        uint8_t rgb[256][3];
        monitor::rgb_palette(*f, rgb);
        int wrong = 0;
        bool even = (c.width / f->width) % 2 == 0 && (c.height / f->height) % 2 == 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t index = f->pixels[(y * f->height / c.height) * f->width + x * f->width / c.width];
                uint8_t want[3];
                monitor::bt709(rgb[index], &want[0], &want[1], &want[2]);
                wrong += planes[0][size_t(y) * c.width + x] != want[0];
                // Chroma: in even blocks the mean of four equal pixels, so exact.
                size_t at = size_t(y / 2) * (c.width / 2) + x / 2;
                if (even) wrong += planes[1][at] != want[1] || planes[2][at] != want[2];
            }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << (c.text ? " text" : "");
        // The same screen again is skipped; a new palette or pixel is not.
        EXPECT_FALSE(yuv.convert(*f, out, stride));
        f->dac[0][0] ^= 1;
        EXPECT_TRUE(yuv.convert(*f, out, stride));
        f->pixels[0] ^= 1;
        EXPECT_TRUE(yuv.convert(*f, out, stride));
    }
}

TEST_F(Recording, MovHoldsEveryFrameAtTheRetraceRateBitForBit) {
    ASSERT_EQ(frames_->status, 0) << frames_->stderr_text;
    ASSERT_EQ(status_[1], 0);
    std::string p = probe(file(".mov"));
    for (const std::string& want : std::vector<std::string>{"codec_name=png", "pix_fmt=pal8", "width=320", "height=200",
                                                            "sample_aspect_ratio=5:6", "r_frame_rate=125875/1796",
                                                            "nb_read_packets=" + std::to_string(frames_->frames)})
        EXPECT_NE(p.find(want + "\n"), std::string::npos) << want << " in\n" << p;
    testkit::Image got = testkit::load_png(decode(file(".mov"), Middle, ""));
    testkit::Image want = frames_->frame(Middle);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_EQ(got.palette, want.palette);
}

TEST_F(Recording, Mp4IsH264At1280x800ShownAt4To3) {
    ASSERT_EQ(status_[0], 0);
    std::string p = probe(file(".mp4"));
    for (const std::string& want : std::vector<std::string>{
             "codec_name=h264", "pix_fmt=yuv420p", "width=1280", "height=800", "sample_aspect_ratio=5:6",
             "r_frame_rate=125875/1796", "color_space=bt709", "color_primaries=bt709", "color_transfer=bt709",
             "nb_read_packets=" + std::to_string(frames_->frames)})
        EXPECT_NE(p.find(want + "\n"), std::string::npos) << want << " in\n" << p;
    // Decoded through BT.709: each 4x4 block is its screen pixel's colour,
    // within the encoder's loss. The loss lies near edges (chroma is shared
    // by 2x2 and transforms span 8x8), so it is small on average.
    monitor::PngImage got;
    std::string error;
    ASSERT_TRUE(monitor::read_png(decode(file(".mp4"), Middle, ",scale=in_color_matrix=bt709:in_range=tv,format=rgb24"),
                                  &got, &error))
        << error;
    ASSERT_EQ(got.width, 1280);
    ASSERT_EQ(got.height, 800);
    testkit::Image want = frames_->frame(Middle);
    double total = 0;
    int worst_inside = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x) {
            int sx = x / 4, sy = y / 4;
            uint8_t index = want.at(sx, sy);
            bool inside = sx > 1 && sy > 1 && sx < 318 && sy < 198;  // two screen pixels from any edge
            for (int dy = -2; inside && dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) inside = inside && want.at(sx + dx, sy + dy) == index;
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(int(got.pixels[(size_t(y) * 1280 + x) * 3 + c]) - want.palette[index * 3 + c]);
                total += d;
                if (inside) worst_inside = std::max(worst_inside, d);
            }
        }
    EXPECT_LT(total / (1280.0 * 800 * 3), 1.0);
    EXPECT_LE(worst_inside, 10) << "away from edges a colour stays within H.264's loss";
}

TEST(Record, TheWholeShowHasAsManyFramesAsFramesWrites) {
    testkit::Run frames = testkit::run_frames("KORVALIN", "whole_frames", {}, testkit::show_dir());
    ASSERT_EQ(frames.status, 0) << frames.stderr_text;
    std::string dir = testkit::scratch_dir("whole");
    // The .mp4 at 320x200 here, to keep the test short; its size is tested above.
    for (const std::string& video : {dir + "/show.mov", dir + "/show.mp4"}) {
        std::string size = video.ends_with(".mp4") ? " --video-size 320x200" : "";
        auto r = run_pc("--record " + video + size, {.dir = testkit::show_dir()}, true);
        ASSERT_EQ(r.status, 0) << r.text;
        auto count = run(
            "ffprobe -v error -count_packets -select_streams v -show_entries stream=r_frame_rate,nb_read_packets "
            "-of csv=p=0 " + video);  // the mp4 also holds its chapters, in a text track
        EXPECT_EQ(count.text, "125875/1796," + std::to_string(frames.frames) + "\n") << video;
    }
    // Frame 4000 is in the point cloud, after the picture, the scroller and the quad.
    std::string decoded = dir + "/4000.png";
    auto r = run("ffmpeg -v error -i " + dir + "/show.mov -vf 'select=eq(n\\,4000)' -frames:v 1 " + decoded, true);
    ASSERT_EQ(r.status, 0) << r.text;
    testkit::Image got = testkit::load_png(decoded), want = frames.frame(4000);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_EQ(got.palette, want.palette);
    // Every frame the .mov stores, as stored: the screen's indices (the text
    // screen every second pixel) and the DAC of each frame of --frames.
    fs::create_directories(dir + "/stored");
    r = run("ffmpeg -v error -i " + dir + "/show.mov -c copy -fps_mode passthrough -f image2 " + dir +
                "/stored/%06d.png",
            true);
    ASSERT_EQ(r.status, 0) << r.text;
    int differ = 0;
    for (size_t n = 0; n < frames.frames; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/stored/%06zu.png", n + 1);  // FFmpeg counts from 1
        testkit::Image stored = testkit::load_png(dir + name), frame = frames.frame(n);
        int step = frame.graphics() ? 1 : 2;
        bool same = stored.palette == frame.palette && stored.width == 320 && stored.height == 200;
        for (int y = 0; same && y < 200; ++y)
            for (int x = 0; x < 320; ++x) same = same && stored.at(x, y) == frame.at(x * step, y * step);
        differ += !same;
    }
    EXPECT_EQ(differ, 0) << "of " << frames.frames << " frames";
}

TEST(Record, RefusesWhatItCannotWriteBeforeAnyGuestStarts) {
    std::string dir = testkit::scratch_dir("refuses");
    std::string marker = dir + "/started";
    std::string guest = " /bin/sh -c 'touch " + marker + "'";
    for (const std::string& args : std::vector<std::string>{
             "--record " + dir + "/show.mkv", "--record " + dir + "/show.avi", "--record /proc/no/such/dir/show.mp4",
             "--record /proc/no/such/dir/show.mov", "--record " + dir + "/show.mp4 --video-size 1000x800",
             std::string("--scale blurry")}) {
        auto r = run_pc(args + guest);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(r.text.rfind("korvalin-pc: ", 0), 0u) << args << ": " << r.text;
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << args << ": " << r.text;
    }
    EXPECT_FALSE(fs::exists(marker));
}

// The names in `dir` that a recording writes before it renames, one a line.
std::string temporary_files(const std::string& dir) {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".part") names += e.path().filename().string() + "\n";
    return names;
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
}

std::string read_file(const std::string& path) { return testkit::file_bytes(path); }

// A run that is refused, or fails before its first frame, leaves the file
// that was there as it was, makes none where there was none, and leaves
// no temporary file.
TEST(Record, ARunThatRecordsNothingLeavesTheOldFileAsItWas) {
    std::string dir = testkit::scratch_dir("keep");
    std::string junk = dir + "/junk";  // executable, but no program: the guest cannot start
    write_file(junk, "junk");
    fs::permissions(junk, fs::perms::owner_all);
    std::string part = testkit::show_dir() + "/KORVALIN.003";
    struct Case {
        const char* what;
        std::string args;  // after --record FILE
    } cases[] = {
        {"the display is refused", "--display terminal " + part},
        {"no such program", dir + "/no-such-program"},
        {"the guest cannot start", junk},
        {"a bad option after it", "--scale blurry " + part},
    };
    for (const Case& c : cases)
        for (const char* ext : {".mp4", ".mov"})
            for (bool existed : {true, false}) {
                std::string video = dir + "/keep" + ext;
                fs::remove(video);
                if (existed) write_file(video, "the old recording");
                auto r = run_pc("--record " + video + " " + c.args);
                EXPECT_EQ(r.status, 2) << c.what << ext << ": " << r.text;
                EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << c.what << ext << ": " << r.text;
                if (existed) EXPECT_EQ(read_file(video), "the old recording") << c.what << ext;
                else EXPECT_FALSE(fs::exists(video)) << c.what << ext;
                EXPECT_EQ(temporary_files(dir), "") << c.what << ext;
            }
}

// Options that make no sense together or hold nothing are refused in one
// line, before any file or guest.
TEST(Record, RefusesBadRecordingOptionsInOneLine) {
    std::string dir = testkit::scratch_dir("options");
    std::string marker = dir + "/started";
    std::string guest = " /bin/sh -c 'touch " + marker + "'";
    std::string mp4 = dir + "/a.mp4", mov = dir + "/a.mov";
    const std::string SizeWords = "up to 5120x3200";
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--record ''", "--record needs a file"},
        {"--record " + mp4 + " --record " + dir + "/b.mp4", "--record is given twice"},
        {"--video-size 1280x800", "give --record FILE.mp4"},
        {"--record " + mov + " --video-size 640x400", "a .mov keeps the screen's own 320x200"},
        {"--record " + mp4 + " --video-size ' 640x400'", SizeWords + ", such as 1280x800 or 1600x1200"},
        {"--record " + mp4 + " --video-size +640x+400", SizeWords},
        {"--record " + mp4 + " --video-size '640x 400'", SizeWords},
        {"--record " + mp4 + " --video-size 640x67109264", SizeWords},
        {"--record " + mp4 + " --video-size 640x4294967696", SizeWords},
        {"--record " + mp4 + " --video-size 6400x4000", SizeWords},
        {"--record " + mp4 + " --video-size 1000x800", SizeWords},
        {"--record " + mp4 + " --video-size 0x0", SizeWords},
        {"--record " + mp4 + " --video-size 640X400", SizeWords},
        {"--record " + mp4 + " --video-size 640x400x", SizeWords},
        {"--record " + mp4 + " --video-size -640x400", SizeWords},
        {"--record " + mp4 + " --video-size '640x400\n'", "not '640x400\\n'"},
        {"--video-look crt", "give --record FILE.mp4"},
        {"--record " + mov + " --video-look crt", "give --record FILE.mp4"},
        {"--record " + mp4 + " --video-look soft", "--video-look takes blocks or crt, not 'soft'"},
    };
    for (const Case& c : cases) {
        auto r = run_pc(c.args + guest);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.text.rfind("korvalin-pc: ", 0), 0u) << c.args << ": " << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << c.args << ": " << r.text;
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << c.args << ": " << r.text;
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(mp4));
    EXPECT_FALSE(fs::exists(mov));
}

// Any whole multiple in each direction, tagged so that players show 4:3:
// equal blocks 5:6, 5x6 blocks square.
TEST(Record, VideoSizesAreWholeMultiplesShownAt4To3) {
    std::string dir = testkit::scratch_dir("sizes");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");  // five frames of one colour
    struct Case {
        const char* size;
        const char* aspect;
    } cases[] = {
        {"320x200", "5:6"},
        {"1600x1200", "1:1"},
        {"640x600", "5:4"},
        {"5120x3200", "5:6"},
    };
    for (const Case& c : cases) {
        std::string video = dir + "/" + c.size + ".mp4";
        auto r = run_pc("--record " + video + " --video-size " + c.size + " " + dir + "/KORVALIN.001", {}, true);
        ASSERT_EQ(r.status, 0) << c.size << ": " << r.text;
        std::string p =
            run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio "
                "-of csv=p=0 " +
                video)
                .text;
        std::string size = c.size;
        EXPECT_EQ(p, size.replace(size.find('x'), 1, ",") + "," + c.aspect + "\n") << c.size;
    }
}

// A guest that holds its screen until it is killed, so that the signal lands mid-show.
const char* holding_guest(const std::string& dir) {
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.004");
    return "4";
}

TEST(Record, CutShortByASignalLeavesAFileThatPlays) {
    std::string dir = testkit::scratch_dir("signal");
    const char* hold = holding_guest(dir);
    for (const char* ext : {".mov", ".mp4"}) {
        std::string video = dir + "/show" + ext;
        write_file(video, "old");  // what is recorded so far replaces it
        testkit::Host host({"--record", video, "./KORVALIN.004"}, {.dir = dir, .hold = hold});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        host.signal(SIGTERM);
        EXPECT_EQ(host.wait_for_end(std::chrono::seconds(60)), 128 + 15) << host.stdout_text() << host.stderr_text();
        EXPECT_EQ(temporary_files(dir), "");
        auto decoded = run("ffmpeg -v error -i " + video + " -f null - 2>&1");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.text, "") << "every frame decodes";
        auto count = run("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + video);
        EXPECT_GT(atoi(count.text.c_str()), 10) << ext;
    }
}

// Every frame decodes with no word from the decoder, and there are `least` or more.
void expect_plays_to_its_last_frame(const std::string& video, int least, const std::string& what) {
    auto decoded = run("ffmpeg -v error -i " + quote(video) + " -f null - 2>&1");
    EXPECT_EQ(decoded.status, 0) << what;
    EXPECT_EQ(decoded.text, "") << what << ": every frame decodes";
    auto count = run("ffprobe -v error -count_frames -count_packets -show_entries stream=nb_read_frames,nb_read_packets "
                     "-of csv=p=0 " + quote(video));
    int frames = atoi(count.text.c_str());
    EXPECT_GE(frames, least) << what;
    EXPECT_EQ(count.text, std::to_string(frames) + "," + std::to_string(frames) + "\n") << what << ": frames,packets";
}

// A full disk, and a file size limit that fails writes as one would: the
// show ends with status 1 and one line, and the file ends at its last whole
// fragment, so every frame in it decodes. The cloud's 14 s of show take more
// than either room in either kind of file.
TEST(Record, AFullDiskEndsTheShowWithStatusOneAndAFileThatPlays) {
    std::string dir = testkit::scratch_dir("full"), disk = dir + "/disk";
    // A file that cannot take even its header is refused before the show starts.
    fs::create_symlink("/dev/full", dir + "/full.mov");
    auto r = run_pc("--record " + dir + "/full.mov /bin/sh -c 'touch " + dir + "/started'", {}, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.text.find("No space left on device"), std::string::npos) << r.text;
    EXPECT_FALSE(fs::exists(dir + "/started"));

    fs::create_directories(disk);
    // A tmpfs of 300 KiB in a mount namespace of our own, which needs no privilege.
    std::string on_tmpfs_mount = "mount -t tmpfs -o size=300k tmpfs " + disk + " && ";
    bool mountable = run("unshare --user --map-root-user --mount sh -c " + quote(on_tmpfs_mount + "true")).status == 0;
    struct Case {
        const char* what;
        bool tmpfs;
        std::string says;
    } cases[] = {
        {"a file size limit", false, "File too large"},
        {"a full tmpfs", true, "No space left on device"},
    };
    for (const Case& c : cases)
        for (const char* ext : {".mov", ".mp4"}) {
            if (c.tmpfs && !mountable) GTEST_SKIP() << "no tmpfs can be mounted here (unshare --user --mount)";
            std::string where = c.tmpfs ? disk : dir, video = where + "/show" + ext;
            std::string what = std::string(c.what) + " " + ext;
            // korvalin-pc under a shell that keeps its status, what is left on
            // the disk, and the file itself outside the namespace, where the
            // tmpfs ends with it.
            std::string then_keep = "\"$@\"; echo $? >" + dir + "/status; ls -A " + where + " | grep \"[.]part$\" >" + dir +
                                    "/left; cp " + video + " " + dir + "/kept" + ext;
            std::vector<std::string> under = {"sh", "-c", then_keep, "sh"};
            if (c.tmpfs) under = {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", on_tmpfs_mount + then_keep, "sh"};
            auto r = run_pc("--record " + video + " " + testkit::show_dir() + "/KORVALIN.004",
                            {.file_size_limit = c.tmpfs ? 0 : 400 * 512, .under = under}, true);
            EXPECT_EQ(read_file(dir + "/status"), "1\n") << what;
            EXPECT_EQ(r.text, "korvalin-pc: cannot write '" + video + "': " + c.says + "; the show was cut short\n")
                << what;
            EXPECT_EQ(read_file(dir + "/left"), "") << what;
            expect_plays_to_its_last_frame(dir + "/kept" + ext, 10, what);
        }
}

}  // namespace

namespace {

// A FIFO is written straight into once its reader has it open (a rename
// would replace it). No reader within 5 s, or a stop signal meanwhile, is
// refused in one line with status 2; a reader that stops reading never
// keeps a stopped show from ending. The FIFO stays a FIFO.
TEST(Record, AFifoTakesTheRecordingOnceItsReaderComesAndNeverHoldsTheShow) {
    std::string dir = testkit::scratch_dir("fifo"), fifo = dir + "/show.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string part = " " + testkit::show_dir() + "/KORVALIN.003";
    std::string record = "--record " + fifo + part;
    struct Case {
        const char* what;
        int sig;  // sent half a second in; 0: none
        std::string says;
        int status;
    } cases[] = {
        {"SIGINT before a reader", SIGINT, "stopped by a signal while waiting for the FIFO's reader", 2},
        {"SIGTERM before a reader", SIGTERM, "stopped by a signal while waiting for the FIFO's reader", 2},
        {"SIGHUP before a reader", SIGHUP, "stopped by a signal while waiting for the FIFO's reader", 2},
        {"no reader", 0, "no reader opened the FIFO within 5 s", 2},
    };
    for (const Case& c : cases) {
        testkit::Host host(testkit::words(record));
        if (c.sig) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            host.signal(c.sig);
        }
        EXPECT_EQ(host.wait_for_end(std::chrono::seconds(60)), c.status) << c.what;
        EXPECT_EQ(host.stdout_text() + host.stderr_text(), "korvalin-pc: cannot write '" + fifo + "': " + c.says + "\n")
            << c.what;
    }
    // A reader that opens it and never reads (we): once the pipe is full
    // (over half its room taken, and no more bytes for half a second), SIGTERM.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto show = std::make_unique<testkit::Host>(testkit::words(record));
    int held = 0, unchanged = 0, room = fcntl(reader, F_GETPIPE_SZ);
    for (int i = 0, before = -1; i < 600 && unchanged < 5; ++i, before = held) {
        usleep(100'000);
        ioctl(reader, FIONREAD, &held);
        unchanged = held > room / 2 && held == before ? unchanged + 1 : 0;
    }
    EXPECT_GT(held, room / 2) << "the pipe fills";
    show->signal(SIGTERM);
    monitor_test::Output stalled = {show->wait_for_end(std::chrono::seconds(60)), show->stdout_text() + show->stderr_text()};
    show.reset();
    close(reader);
    EXPECT_EQ(stalled.status, 128 + 15);
    EXPECT_EQ(stalled.text, "korvalin-pc: cannot write '" + fifo +
                                "': its reader took nothing more; the end of the recording is lost\n");
    struct stat st;
    EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    // A reader that comes a second late gets the whole recording.
    testkit::Host late(testkit::words(record));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run("cat " + fifo + " >" + dir + "/read.mp4");
    int status = late.wait_for_end(std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << late.stdout_text() << late.stderr_text();
    expect_plays_to_its_last_frame(dir + "/read.mp4", 500, "read from the FIFO");
    EXPECT_EQ(temporary_files(dir), "");
}

// Any name the file system takes is recordable: the temporary name beside
// it is shortened, never longer than NAME_MAX.
TEST(Record, NamesUpToTheLongestTheFileSystemTakes) {
    std::string dir = testkit::scratch_dir("long");
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");  // five frames of one colour
    for (size_t length : {243, 250, 255})
        for (const std::string ext : {".mov", ".mp4"}) {
            std::string name = std::string(length - 6, 'n') + "\xc3\xa9" + ext;  // a 2-byte character where it is cut
            auto r = run_pc("--record " + quote(dir + "/" + name) + " " + dir + "/KORVALIN.001", {}, true);
            EXPECT_EQ(r.status, 0) << length << ext << ": " << r.text;
            EXPECT_TRUE(fs::exists(dir + "/" + name)) << length << ext;
            EXPECT_EQ(temporary_files(dir), "") << length << ext;
        }
    // One byte more is the file system's refusal, in one line.
    auto r = run_pc("--record " + dir + "/" + std::string(252, 'n') + ".mov " + dir + "/KORVALIN.001", {}, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.text.find("': File name too long\n"), std::string::npos) << r.text;
}

// A recording whose rename onto its target fails says so and leaves no
// temporary file (here the target became a directory meanwhile).
TEST(Record, AFailedRenameIsSaidAndLeavesNothing) {
    std::string dir = testkit::scratch_dir("rename"), target = dir + "/direct.mov";
    monitor::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create(target, &error)) << error;
    ASSERT_TRUE(file.write("frames", 6));
    fs::create_directories(target + "/inside");
    EXPECT_FALSE(file.keep(&error));
    EXPECT_EQ(error, "cannot write '" + target + "': Is a directory");
    EXPECT_EQ(temporary_files(dir), "");
    // The same at the end of a show, whose status then says so.
    fs::copy_file(TEST_GUEST, dir + "/KORVALIN.001");  // five frames of one colour
    for (const char* ext : {".mov", ".mp4"}) {
        std::string video = dir + "/show" + ext;
        auto r = run_pc("--record " + video + " /bin/sh -c " + quote(dir + "/KORVALIN.001 && mkdir -p " + video + "/inside"),
                        {}, true);
        EXPECT_EQ(r.status, 1) << ext;
        EXPECT_EQ(r.text, "korvalin-pc: cannot write '" + video + "': Is a directory\n") << ext;
        EXPECT_EQ(temporary_files(dir), "") << ext;
    }
}

// No thread to be had (a process limit of one, as a user it binds and no
// other process has): every recorder that needs one is refused in one line
// with status 2, and leaves nothing it made.
TEST(Record, NoThreadToBeHadIsSaidAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody under a process limit of its own";
    std::string dir = testkit::scratch_dir("threads");
    fs::permissions(dir, fs::perms::all);
    // The leak checker, in a sanitizer build, needs a thread of its own at exit.
    std::string user = std::to_string(40000 + getpid() % 10000);
    testkit::HostOptions as_nobody = {
        .env = {"LSAN_OPTIONS=detect_leaks=0"},
        .under = {"prlimit", "--nproc=1", "setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"}};
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--frames " + dir + "/new/frames", "cannot write frames to '" + dir + "/new/frames': cannot start a thread: "},
        {"--record " + dir + "/show.mov", "cannot start a thread: "},
        {"--record " + dir + "/show.mp4", "cannot start the encoder: "},
    };
    for (const Case& c : cases) {
        auto r = run_pc(c.args + " " + testkit::show_dir() + "/KORVALIN.003", as_nobody, true);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.text;
        EXPECT_EQ(r.text.rfind("korvalin-pc: " + c.says, 0), 0u) << c.args << ": " << r.text;
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << c.args << ": " << r.text;
        EXPECT_TRUE(fs::is_empty(dir)) << c.args;
    }
}

}  // namespace
