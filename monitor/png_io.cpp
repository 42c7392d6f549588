// png_io.cpp: libpng in memory, fast settings: frames are small and many.
#include "png_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <png.h>
#include <sched.h>

#include "frame.h"
#include "options.h"
#include "output_file.h"

namespace monitor {

namespace {

constexpr int ZlibLevel = 1;  // fast: frames are many and the flat screens compress well anyway

// libpng reports through these: the message is kept, nothing is printed.
// No exception may cross libpng's C frames (the host would abort): a
// message that finds no memory is left out, and the caller says ENOMEM.
void png_failed(png_structp png, png_const_charp message) {
    // The error pointer is the `message` string that encode_indexed_png gave to libpng.
    try {
        *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    } catch (const std::bad_alloc&) {
    }
    // Does not return: control goes back to the setjmp in encode_indexed_png. It stands after the
    // try block so that the jump does not leave a handler halfway.
    png_longjmp(png, 1);
}
// A warning does not stop the encoding.
void png_warned(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // The failure is only noted in the handler and raised below it, because png_error jumps away
    // and would leave the exception unfinished.
    bool grew = true;
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        grew = false;
    }
    if (!grew) png_error(png, strerror(ENOMEM));  // libpng's own way out: no exception through its C
}

// Workers for a pipeline: a few, never more than the processors we may use.
int worker_count() {
    cpu_set_t cpus;
    // The affinity mask counts the processors this thread may run on, which can be fewer than the
    // machine has. If it cannot be read, one worker is used.
    int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(n, 1, 4);
}

}  // namespace

bool encode_indexed_png(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3], PngAspect aspect,
                        std::vector<uint8_t>* out, std::string* error) {
    // Clearing keeps the capacity, so a pipeline slot reuses its buffer from frame to frame.
    out->clear();
    std::string message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null `info` is tested first, so the jump buffer is not touched when `png` is null. Any
    // later libpng error arrives here a second time, by longjmp. Therefore declare nothing with a
    // destructor below this line: the jump would skip it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "cannot encode a PNG: " + (message.empty() ? std::string(strerror(ENOMEM)) : message);
        return false;
    }
    png_set_write_fn(png, out, append, nullptr);
    png_set_compression_level(png, ZlibLevel);
    // Palette indices are labels, not amounts, so differences between neighbours seldom compress
    // better, and filtering would cost time.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {palette[i][0], palette[i][1], palette[i][2]};
    png_set_PLTE(png, info, pal, 256);
    if (aspect == PngAspect::screen)
        png_set_pHYs(png, info, PhysAcross, PhysDown, PNG_RESOLUTION_UNKNOWN);
    // With an unknown unit only the ratio of the two numbers counts; this variant gives them in
    // the opposite order.
    if (aspect == PngAspect::screen_for_ffmpeg) png_set_pHYs(png, info, PhysDown, PhysAcross, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t palette[256][3], bool aspect, std::string* error) {
    std::vector<uint8_t> png;
    // Encoded in full before the file is created, so a failed encoding does not touch the target.
    if (!encode_indexed_png(width, height, pixels, palette, aspect ? PngAspect::screen : PngAspect::none, &png, error))
        return false;
    OutputFile file;
    if (!file.create(path, error)) return false;
    if (!write_all(file.fd(), png.data(), png.size())) {
        *error = "cannot write " + quoted(path) + ": " + strerror(errno);
        // Leaving here destroys `file`, which removes its temporary file.
        return false;
    }
    return file.keep(error);
}

PngPipeline::PngPipeline(PngAspect aspect, Sink sink) : aspect_(aspect), sink_(std::move(sink)) {
    int n = worker_count();
    // Two slots a worker, so that frames can queue while others are being encoded. The queue holds
    // pointers into this vector, so it is sized before a thread starts and must not be resized
    // while they run.
    slots_.resize(size_t(2 * n));
    try {
        for (int i = 0; i < n; ++i) workers_.emplace_back(&PngPipeline::work, this);
    } catch (...) {  // a thread that cannot start: the ones that did end first
        // The destructor does not run for a constructor that throws, and destroying a thread that
        // is still joinable would end the process.
        stop();
        throw;
    }
}

PngPipeline::~PngPipeline() { stop(); }

void PngPipeline::stop() {
    {
        // Set under the lock, so that a worker between its test and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    // The lock is released by now; a worker needs it to wake and leave.
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

void PngPipeline::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Frames still in the queue are dropped, so flush() must come first if they are wanted.
        if (stopping_) return;
        Slot* s = queue_.front();
        queue_.pop_front();
        // From here until `done` is set the slot belongs to this worker alone, so the encoding
        // needs no lock and workers run side by side.
        lock.unlock();
        bool ok = false;
        try {
            ok = encode_indexed_png(s->width, s->height, s->pixels.data(), s->palette, aspect_, &s->png, &s->error);
        } catch (const std::bad_alloc&) {  // the message itself: short enough to need no memory
            s->error = "out of memory";
        }
        lock.lock();
        s->ok = ok;
        s->done = true;
        finished_.notify_all();
    }
}

bool PngPipeline::hand_on(Slot& slot, std::string* error) {
    {
        std::unique_lock lock(mutex_);
        // Frames may finish in any order; waiting for this particular slot puts them back in the
        // order of the pushes.
        finished_.wait(lock, [&] { return slot.done; });
        slot.busy = slot.done = false;
    }
    // Moves on even when the frame failed, otherwise flush() would never end.
    ++oldest_;
    if (failure_.empty() && !slot.ok) failure_ = slot.error;
    // The sink runs on the thread that called push() or flush(), without the lock. The first
    // failure is kept, and a sink that fails without a message gets a general one.
    if (failure_.empty() && !sink_(slot.png, &failure_) && failure_.empty()) failure_ = "cannot write";
    if (failure_.empty()) return true;
    *error = failure_;  // once failed, nothing more is handed on
    return false;
}

bool PngPipeline::push(int width, int height, const uint8_t* pixels, const uint8_t palette[256][3],
                       std::string* error) {
    // The slots form a ring: with 8 of them, frame n + 8 reuses the slot of frame n. A busy slot
    // here holds the oldest frame, which must be handed on first; this also limits how far the
    // caller can run ahead. The counters and failure_ are not locked, so push() and flush() belong
    // to one thread at a time.
    Slot& s = slots_[next_ % slots_.size()];
    if (s.busy && !hand_on(s, error)) return false;
    if (!failure_.empty()) return *error = failure_, false;
    s.width = width;
    s.height = height;
    // A copy, so the caller may reuse its buffer as soon as push() returns.
    s.pixels.assign(pixels, pixels + size_t(width) * height);
    memcpy(s.palette, palette, sizeof s.palette);
    s.busy = true;
    ++next_;
    {
        std::lock_guard lock(mutex_);
        // Queued only once the slot is filled: a worker may take it as soon as the lock is
        // released.
        queue_.push_back(&s);
    }
    work_.notify_one();
    return true;
}

// Waits for every frame still out, even after a failure, so all slots are free afterwards;
// failure_ then gives the result.
bool PngPipeline::flush(std::string* error) {
    while (oldest_ < next_) hand_on(slots_[oldest_ % slots_.size()], error);
    if (!failure_.empty()) return *error = failure_, false;
    return true;
}

bool read_png(const std::string& path, PngImage* out, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        *error = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int type = png_get_color_type(png, info);
    // Only 8-bit palette images keep their indices. Others, a 4-bit palette for instance, become
    // three bytes of RGB a pixel.
    out->indexed = type == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (!out->indexed) {
        // Expanding can turn transparency into an alpha channel, which is then stripped.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    // Must follow the conversions and precede png_get_rowbytes, which then gives the converted
    // row: width bytes when indexed, three times that otherwise.
    png_read_update_info(png, info);
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));
    size_t row = png_get_rowbytes(png, info);
    out->pixels.assign(row * out->height, 0);
    for (int y = 0; y < out->height; ++y) png_read_row(png, out->pixels.data() + row * y, nullptr);
    // Entries the file does not define stay black, and an image that is not indexed gets an
    // all-black palette.
    out->palette.assign(256 * 3, 0);
    png_colorp pal;
    int n = 0;
    if (out->indexed && png_get_PLTE(png, info, &pal, &n))
        for (int i = 0; i < n && i < 256; ++i) {
            out->palette[3 * i] = pal[i].red;
            out->palette[3 * i + 1] = pal[i].green;
            out->palette[3 * i + 2] = pal[i].blue;
        }
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    // Without a pHYs chunk the fields of *out keep the values they came with.
    if (png_get_pHYs(png, info, &px, &py, &unit)) out->phys_x = px, out->phys_y = py;
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

}  // namespace monitor
