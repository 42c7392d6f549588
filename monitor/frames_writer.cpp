// frames_writer.cpp: --frames DIR, every frame as DIR/000000.png, ...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "frontend.h"
#include "png_io.h"

namespace monitor {
namespace {

class FramesWriter : public Recorder {
public:
    explicit FramesWriter(std::string dir) : dir_(std::move(dir)) {}

    bool record(const Frame& f, std::string* error) override {
        char name[32];
        snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(count_++));
        uint8_t palette[256][3];
        rgb_palette(f, palette);
        return write_indexed_png(dir_ + name, f.width, f.height, f.pixels, palette, true, error);
    }
    bool finish(bool, std::string*) override { return true; }

private:
    std::string dir_;
    uint64_t count_ = 0;
};

}  // namespace

std::unique_ptr<Recorder> open_frames_writer(const std::string& dir, std::string* error) {
    // Create the directory and its parents, then prove it takes a file.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0777);
    std::string probe = dir + "/.korvalin-probe";
    FILE* f = fopen(probe.c_str(), "wb");
    if (!f) {
        *error = "cannot write frames to " + dir + ": " + strerror(errno);
        return nullptr;
    }
    fclose(f);
    remove(probe.c_str());
    return std::make_unique<FramesWriter>(dir);
}

}  // namespace monitor
