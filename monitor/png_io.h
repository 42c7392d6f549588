// png_io.h: indexed PNG files, as the host writes frames and the tests read them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace monitor {

// The file of frame n in a --frames directory: 000000.png, 000001.png, ...
inline std::string frame_file_name(uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(n));
    return name;
}

// The pHYs chunk of a frame: none, or pixels 5 wide to 6 tall. FFmpeg reads
// pHYs the other way round, so the PNGs it is to decode carry 5:6 as it
// reads it (as its own encoder writes it).
enum class PngAspect { none, screen, screen_for_ffmpeg };

// An 8-bit indexed PNG with a 256-entry palette (8-bit RGB), into *out.
// False only when memory runs out, with the cause in *error.
bool encode_indexed_png(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3], PngAspect aspect,
                        std::vector<uint8_t>* out, std::string* error);

// The same as a file (with the screen's aspect when `aspect`), written under a temporary name and renamed, so a file
// is either whole or absent. False with the path and errno-style text in *error.
bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t palette[256][3], bool aspect, std::string* error);

// Encodes indexed PNGs on a few worker threads and hands them, in the order
// they came, to `sink` on the caller's thread. A fixed number of images is
// in flight; the bytes are those of encode_indexed_png, whatever the threads.
class PngPipeline {
public:
    // Takes one finished PNG; false with *error set stops the pipeline.
    using Sink = std::function<bool(const std::vector<uint8_t>& png, std::string* error)>;
    // Throws std::system_error when a worker thread cannot start.
    PngPipeline(PngAspect aspect, Sink sink);
    ~PngPipeline();
    // Queues one image, first handing on the oldest when all slots are busy.
    bool push(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3], std::string* error);
    // Waits for every queued image and hands it on. After a failure both
    // give that failure again.
    bool flush(std::string* error);

private:
    struct Slot {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels, png;
        uint8_t palette[256][3];
        bool busy = false, done = false, ok = true;
        std::string error;
    };
    bool hand_on(Slot& slot, std::string* error);
    void work();
    void stop();

    PngAspect aspect_;
    Sink sink_;
    std::vector<Slot> slots_;
    uint64_t next_ = 0, oldest_ = 0;  // the next image to queue, the oldest not handed on
    std::string failure_;             // the first error; after it nothing is handed on
    std::deque<Slot*> queue_;         // queued, not yet taken by a worker
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

struct PngImage {
    int width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;   // indices when indexed, else RGB triples
    std::vector<uint8_t> palette;  // 256 * 3 when indexed
    uint32_t phys_x = 0, phys_y = 0;
};
bool read_png(const std::string& path, PngImage* out, std::string* error);

}  // namespace monitor
