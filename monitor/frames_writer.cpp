// frames_writer.cpp: --frames DIR, every frame as DIR/000000.png, ...
//
// The directory is checked whole before anything is made: a path that
// cannot be made, or a directory that already holds frames, is refused and
// nothing changes. The PNGs are encoded on a few threads and written in order.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frontend.h"
#include "no_throw.h"
#include "options.h"
#include "output_file.h"
#include "png_io.h"

namespace monitor {
namespace {

constexpr size_t FrameName = sizeof "/000000.png.part";  // the longest name written into the directory

bool is_frame_name(const char* name) {
    for (int i = 0; i < 6; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return strcmp(name + 6, ".png") == 0;
}

// Takes back the directories a run made, deepest first.
void remove_made(const std::vector<std::string>& made) {
    for (auto d = made.rbegin(); d != made.rend(); ++d) rmdir(d->c_str());
}

class FramesWriter : public Recorder {
public:
    FramesWriter(std::string dir, std::vector<std::string> made)
        : dir_(std::move(dir)), made_(std::move(made)),
          pipeline_(PngAspect::screen,
                    [this](const std::vector<uint8_t>& png, std::string* error) { return write(png, error); }) {}

    // A run that wrote nothing takes back the directories it made.
    ~FramesWriter() override {
        if (written_ > 0) return;
        remove_made(made_);
    }

    bool record(const Frame& f, std::string* error) override {
        if (recorded_++ == 0) first_ = f.number;  // a clip's files keep the show's numbers
        uint8_t palette[256][3];
        rgb_palette(f, palette);
        failed_ = !no_throw(error, [&] { return pipeline_.push(f.width, f.height, f.pixels, palette, error); });
        return !failed_;
    }
    // After a failure its one message has been given.
    bool finish(bool, std::string* error) override {
        return no_throw(error, [&] { return pipeline_.flush(error); }) || failed_;
    }

private:
    bool write(const std::vector<uint8_t>& png, std::string* error) {
        std::string path = dir_ + "/" + frame_file_name(first_ + written_);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && write_all(fd, png.data(), png.size());
        int e = errno;
        if (fd >= 0 && close(fd) != 0 && ok) ok = false, e = errno;
        if (!ok) {
            if (fd >= 0) unlink(path.c_str());  // no half frame among the whole ones
            *error = "cannot write " + quoted(path) + ": " + strerror(e) + "; " + std::to_string(written_) +
                     " frames were written";
            return false;
        }
        ++written_;
        return true;
    }

    std::string dir_;
    std::vector<std::string> made_;  // the directories this run made, parents first
    uint64_t written_ = 0;
    uint64_t recorded_ = 0, first_ = 0;  // frames handed in, and the number of the first
    bool failed_ = false;
    PngPipeline pipeline_;
};

}  // namespace

std::unique_ptr<Recorder> open_frames_writer(const std::string& dir, std::string* error) {
    auto refuse = [&](const std::string& why) {
        *error = "cannot write frames to " + quoted(dir) + ": " + why;
        return nullptr;
    };
    if (dir.size() + FrameName > PATH_MAX) return refuse(strerror(ENAMETOOLONG));
    // Every prefix that ends a component, the path itself last.
    std::vector<std::string> prefixes;
    for (size_t i = 1, start = 0; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (i - start > NAME_MAX + (dir[start] == '/')) return refuse(strerror(ENAMETOOLONG));
        if (dir[i - 1] != '/') prefixes.push_back(dir.substr(0, i));
        start = i;
    }
    // The ones that exist must be directories; the rest are made below the last.
    size_t missing = 0;
    for (; missing < prefixes.size(); ++missing) {
        struct stat st;
        if (stat(prefixes[missing].c_str(), &st) != 0) {
            if (errno != ENOENT) return refuse(strerror(errno));
            break;
        }
        if (!S_ISDIR(st.st_mode)) return refuse(quoted(prefixes[missing]) + " is not a directory");
    }
    std::string below = missing == 0 ? (dir[0] == '/' ? "/" : ".") : prefixes[missing - 1];
    if (access(below.c_str(), W_OK | X_OK) != 0) return refuse(strerror(errno));
    if (missing == prefixes.size()) {
        DIR* d = opendir(dir.c_str());
        if (!d) return refuse(strerror(errno));
        bool holds_frames = false;
        while (dirent* e = readdir(d))
            if (is_frame_name(e->d_name)) holds_frames = true;
        closedir(d);
        if (holds_frames)
            return refuse("it already holds frames (000000.png, ...); remove them or choose another directory");
    }
    std::vector<std::string> made;
    for (size_t i = missing; i < prefixes.size(); ++i) {
        bool made_it = mkdir(prefixes[i].c_str(), 0777) == 0;
        if (!made_it && errno != EEXIST) {  // EEXIST: a ".." met on the way
            std::string why = strerror(errno);
            remove_made(made);
            return refuse(why);
        }
        if (made_it) made.push_back(prefixes[i]);
    }
    std::unique_ptr<Recorder> writer;
    std::string why;
    if (no_throw(&why, [&] { return bool(writer = std::make_unique<FramesWriter>(dir, made)); })) return writer;
    remove_made(made);
    return refuse(why);
}

}  // namespace monitor
