// testkit.cpp: running programs under korvalin-pc and comparing frames.
#include "testkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launch.h"
#include "png_io.h"
#include "show.h"
#include "timeline.h"

namespace fs = std::filesystem;

namespace testkit {

// Runs programs under korvalin-pc with their frames written as PNG files, loads those and compares
// pictures with the golden ones. run_frames() builds the command line, has run_host() carry it out
// and counts the files; Run::frame() then loads a single one. Both compare_golden() overloads
// share one template for paths, files and messages, and give it just the loading, saving and pixel
// comparison of their kind of picture. A picture that cannot be read is recorded as a test failure
// and comes back empty, and the test goes on, so callers should check sizes before they index
// pixels.
Image load_png(const std::string& path) {
    monitor::PngImage p;
    std::string error;
    Image img;
    if (!monitor::read_png(path, &p, &error)) {
        ADD_FAILURE() << error;
        return img;
    }
    if (!p.indexed) ADD_FAILURE() << path << ": not an indexed PNG";
    img.width = p.width;
    img.height = p.height;
    img.pixels = std::move(p.pixels);
    img.palette = std::move(p.palette);
    return img;
}

void save_png(const std::string& path, const Image& image) {
    uint8_t palette[256][3] = {};
    // Entries the picture's palette does not reach stay black, and an incomplete last triple is
    // dropped: 48 bytes fill entries 0 to 15.
    for (size_t i = 0; i < 256 && 3 * i + 2 < image.palette.size(); ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = image.palette[3 * i + c];
    std::string error;
    if (!monitor::write_indexed_png(path, image.width, image.height, image.pixels.data(), palette, true, &error))
        ADD_FAILURE() << error;
}

std::string show_dir() { return KORVALIN_SHOW_DIR; }

std::string scratch_dir(const std::string& name) {
    // Under the running test's own name: CTest runs tests side by side.
    fs::path p = fs::path(KORVALIN_OUTPUT_DIR);
    // The names of a parameterized test contain slashes, so this can be several directories deep;
    // create_directories below makes them all.
    if (const auto* t = testing::UnitTest::GetInstance()->current_test_info())
        p /= std::string(t->test_suite_name()) + "." + t->name();
    else  // outside a test (a suite's set-up): this process's own
        p /= "process-" + std::to_string(getpid());
    p /= name;
    // Clears what an earlier run left, which run_frames would otherwise count among its frames.
    // For the same reason a second call with the same name in one test deletes the first one's
    // files.
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void stand_in_parts(const std::string& dir, const std::string& guest) {
    // Parts are numbered from 1, so entry 0 of the table is passed over. copy_file throws when its
    // target exists: `dir` must not hold these files yet.
    for (uint32_t p = 1; p <= show::PartCount; ++p) fs::copy_file(guest, dir + "/" + show::Programs[p].file);
}

Output shell(const std::string& command, bool with_stderr) {
    Output out;
    FILE* p = popen((command + (with_stderr ? " 2>&1" : "")).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // Reads to the end before pclose(), which waits for the shell: a command with more output than
    // the pipe holds could not finish unread.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
    int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

testing::AssertionResult installed(const std::string& program) {
    // The lookup is built into the shell, so the check needs no tool of its own.
    std::string command = "command -v '" + program + "' >/dev/null 2>&1";
    if (system(command.c_str()) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << program << " is not installed: run scripts/setup.sh test";
}

uint32_t seconds_on(uint32_t frame, int64_t seconds) {
    // Signed, so that a step back past the start goes below zero instead of wrapping: 5 seconds
    // back from a frame that starts at 2 seconds gives -3 seconds, and so frame 0. At the other
    // end the last frame is the limit.
    int64_t us = int64_t(show::frame_us(frame)) + seconds * int64_t(show::UsPerSecond);
    return us <= 0 ? 0 : std::min(show::frame_at_us(uint64_t(us)), show::ShowFrames - 1);
}

std::string Run::frame_path(size_t n) const { return dir + "/" + monitor::frame_file_name(n); }

// Reads the file anew on each call; keep the Image when looking at many pixels.
Image Run::frame(size_t n) const { return load_png(frame_path(n)); }

std::string file_bytes(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        // An empty file and one that cannot be opened both give an empty string, so a test that
        // must tell them apart has to check for the file itself.
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

Run run_frames(const std::string& program, const std::string& name, const std::vector<std::string>& extra,
               const std::string& workdir, const std::vector<std::string>& program_args) {
    Run run;
    std::string base = scratch_dir(name);
    run.dir = base + "/frames";
    std::vector<std::string> args = {"--frames", run.dir};
    args.insert(args.end(), extra.begin(), extra.end());
    // The program's place divides the line: what comes before it is for korvalin-pc, what follows
    // is for the program. A name with a slash is passed on unchanged.
    args.push_back(program.find('/') == std::string::npos ? show_dir() + "/" + program : program);
    args.insert(args.end(), program_args.begin(), program_args.end());
    HostRun host = run_host(args, {.dir = workdir.empty() ? base : workdir});
    run.status = host.status;
    run.stderr_text = host.err;
    std::error_code ec;
    // With the error code, a frames directory that was never made (the host failed early) counts
    // as 0 frames instead of throwing.
    for (const auto& e : fs::directory_iterator(run.dir, ec))
        if (e.path().extension() == ".png") ++run.frames;
    return run;
}

RgbImage load_rgb_png(const std::string& path) {
    monitor::PngImage p;
    std::string error;
    RgbImage img;
    if (!monitor::read_png(path, &p, &error)) {
        ADD_FAILURE() << error;
        return img;
    }
    img.width = p.width;
    img.height = p.height;
    if (!p.indexed) {
        img.rgb = std::move(p.pixels);
        return img;
    }
    // Each index becomes the three palette bytes it stands for: pixel 2 copies bytes 6, 7 and 8.
    for (uint8_t i : p.pixels) img.rgb.insert(img.rgb.end(), &p.palette[3 * i], &p.palette[3 * i] + 3);
    return img;
}

void save_rgb_png(const std::string& path, const RgbImage& image) {
    FILE* f = fopen(path.c_str(), "wb");
    // Each step is tried only if the one before it worked, so a null `info` covers all three
    // failures.
    png_structp png = f ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero: the
    // failure is recorded and the clean-up below still runs. It has to be set before the first
    // call that writes.
    if (!info || setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "cannot write " << path;
    } else {
        png_init_io(png, f);
        png_set_IHDR(png, info, uint32_t(image.width), uint32_t(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; ++y)
            png_write_row(png, image.rgb.data() + size_t(y) * image.width * 3);
        png_write_end(png, nullptr);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) fclose(f);
}

namespace {

// Compares `actual` with tests/golden/<name>.png, as compare_golden says:
// `load` and `save` a picture of its kind; `differ(expected, &diff)` counts
// the wrong pixels and draws them magenta in `diff`, the rest dimmed grey.
template <typename Picture, typename Load, typename Save, typename Differ>
std::string compare_with_golden(const Picture& actual, const std::string& name, Load load, Save save,
                                Differ differ) {
    std::string expected_path = std::string(KORVALIN_GOLDEN_DIR) + "/" + name + ".png";
    // Only a value that begins with 1 counts. The picture is then stored without being compared,
    // and the empty result lets the test pass.
    if (const char* u = getenv("KORVALIN_UPDATE_GOLDEN"); u && *u == '1') {
        fs::create_directories(KORVALIN_GOLDEN_DIR);
        save(expected_path, actual);
        return "";
    }
    fs::path out = fs::path(KORVALIN_OUTPUT_DIR) / "golden";
    fs::create_directories(out);
    std::string actual_path = (out / (name + "_actual.png")).string();
    std::string diff_path = (out / (name + "_diff.png")).string();
    std::string why;
    Picture expected;
    if (!fs::exists(expected_path)) why = "no expected image";
    else {
        expected = load(expected_path);
        // An expected picture that could not be loaded is 0x0 and ends up here too. The differ
        // functions index both pictures alike, so they run only when the sizes agree.
        if (expected.width != actual.width || expected.height != actual.height) why = "sizes differ";
    }
    size_t wrong = 0;
    if (why.empty()) {
        // Starts as a copy to have the right size; differ then overwrites the pixels.
        Picture diff = actual;
        wrong = differ(expected, &diff);
        if (wrong == 0) return "";
        why = std::to_string(wrong) + " pixels differ";
        save(diff_path, diff);
    }
    save(actual_path, actual);
    // `wrong` is nonzero only if a diff was saved, so the message names that file only when this
    // run wrote it.
    return name + ": " + why + "\n  expected: " + expected_path + "\n  actual:   " + actual_path +
           (wrong ? "\n  diff:     " + diff_path : "") +
           "\n  (to accept the new picture on purpose, rerun with KORVALIN_UPDATE_GOLDEN=1)";
}

}  // namespace

std::string compare_golden(const Image& actual, const std::string& name) {
    return compare_with_golden(actual, name, load_png, save_png, [&](const Image& expected, Image* diff) {
        size_t wrong = 0;
        diff->palette.assign(256 * 3, 0);
        // Entries 0 to 254 are greys at a third of their number, at most 84; entry 255 is kept for
        // magenta.
        for (int i = 0; i < 255; ++i)
            diff->palette[3 * i] = diff->palette[3 * i + 1] = diff->palette[3 * i + 2] = uint8_t(i / 3);
        diff->palette[255 * 3] = 255, diff->palette[255 * 3 + 2] = 255;
        for (size_t i = 0; i < actual.pixels.size(); ++i) {
            const uint8_t* a = &actual.palette[3 * actual.pixels[i]];
            const uint8_t* e = &expected.palette[3 * expected.pixels[i]];
            // Both the index and its colour must agree: a changed palette entry is a difference
            // even under equal indices, and so are two indices that look the same.
            bool same = actual.pixels[i] == expected.pixels[i] && memcmp(a, e, 3) == 0;
            // The scaling by 254/255 keeps a matching pixel off entry 255. White averages 255 and
            // becomes 254; (90, 120, 150) averages 120 and becomes 119, shown as grey 39.
            diff->pixels[i] = same ? uint8_t((a[0] + a[1] + a[2]) / 3 * 254 / 255) : 255;
            wrong += !same;
        }
        return wrong;
    });
}

std::string compare_golden(const RgbImage& actual, const std::string& name) {
    return compare_with_golden(actual, name, load_rgb_png, save_rgb_png, [&](const RgbImage& expected, RgbImage* diff) {
        size_t wrong = 0;
        for (size_t i = 0; i + 2 < actual.rgb.size(); i += 3) {
            const uint8_t* a = &actual.rgb[i];
            bool same = memcmp(a, &expected.rgb[i], 3) == 0;
            // The average divided by 3 again, to dim it as in the indexed diff: white gives 765 /
            // 9 = 85.
            uint8_t grey = uint8_t((a[0] + a[1] + a[2]) / 9);
            uint8_t shown[3] = {same ? grey : uint8_t(255), same ? grey : uint8_t(0), same ? grey : uint8_t(255)};
            memcpy(&diff->rgb[i], shown, 3);
            wrong += !same;
        }
        return wrong;
    });
}

Rgb6 dac6(const Image& image, int index) {
    // Dropping the low two bits undoes either usual way of widening 6 bits to 8: 42 becomes 168 by
    // a plain shift or 170 with its top bits repeated, and both give 42 again.
    const uint8_t* p = &image.palette[3 * index];
    return {uint8_t(p[0] >> 2), uint8_t(p[1] >> 2), uint8_t(p[2] >> 2)};
}

}  // namespace testkit
