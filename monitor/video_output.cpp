// video_output.cpp: FFmpeg's muxer over our own descriptor, so that a
// write error keeps its errno and a full disk leaves whole fragments.
#include "video_output.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

namespace monitor {
namespace {

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Pixel shape times width over height must come to 4:3, so the shape is 4 * height over 3 * width:
// 640x400 gives 1600:1920, reduced to 5:6. The products are 64-bit so that they cannot overflow an
// int.
AVRational screen_aspect(int width, int height) {
    AVRational aspect;
    av_reduce(&aspect.num, &aspect.den, int64_t(4) * height, int64_t(3) * width, 1 << 16);
    return aspect;
}

// The I/O context goes first: it is reached through format_, and avformat_free_context does not
// free a custom one. After close() it is already gone and free_io() does nothing.
VideoOutput::~VideoOutput() {
    free_io();
    avformat_free_context(format_);
    av_packet_free(&packet_);
}

// Comes before open(): the caller fills in the stream's codec parameters in between, since the
// header is written from them. What a failure leaves half made goes with the destructor.
bool VideoOutput::create(const char* muxer, std::string* error) {
    int e = avformat_alloc_output_context2(&format_, nullptr, muxer, nullptr);
    if (e < 0) return *error = failure("cannot record to " + quoted(path_), e), false;
    stream_ = avformat_new_stream(format_, nullptr);
    packet_ = av_packet_alloc();
    if (!stream_ || !packet_) return *error = failure("cannot record", AVERROR(ENOMEM)), false;
    return true;
}

bool VideoOutput::open(const char* movflags, const char* frag_duration, std::string* error) {
    stream_->time_base = RetracePeriod;
    stream_->avg_frame_rate = av_inv_q(RetracePeriod);
    if (!file_.create(path_, error)) return false;
    constexpr int BufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(BufferSize));
    // A target that cannot seek, such as a pipe, gives the muxer no seek callback.
    bool seekable = lseek(file_.fd(), 0, SEEK_CUR) >= 0;
    if (buffer)
        format_->pb = avio_alloc_context(buffer, BufferSize, 1, this, nullptr, nullptr, seekable ? seek : nullptr);
    if (!format_->pb) {
        // Without a context the buffer is still ours to free; av_free accepts null.
        av_free(buffer);
        return *error = failure("cannot record", AVERROR(ENOMEM)), false;
    }
    format_->pb->write_data_type = write;  // with the markers that tell where fragments begin
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", movflags, 0);
    if (frag_duration) av_dict_set(&options, "frag_duration", frag_duration, 0);
    int e = avformat_write_header(format_, &options);
    av_dict_free(&options);
    // Pushes the header out of the buffer, so that a write error shows here and the position read
    // below lies after it.
    if (e >= 0) avio_flush(format_->pb);
    if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;
    if (e < 0) return *error = failure("cannot write " + quoted(path_), e), false;
    whole_ = lseek(file_.fd(), 0, SEEK_CUR);
    return true;
}

bool VideoOutput::write_packet(AVRational time_base, std::string* error) {
    // The muxer may have replaced the stream's time base while writing the header. If it chose
    // 1/125875, frame 70 becomes 70 * 1796 = 125720.
    av_packet_rescale_ts(packet_, time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    int e = av_write_frame(format_, packet_);
    av_packet_unref(packet_);
    if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;  // a full disk shows here
    if (e < 0) return *error = failure("cannot write " + quoted(path_), e), false;
    return true;
}

bool VideoOutput::close(bool keep, std::string* error) {
    int e = av_write_trailer(format_);
    if (e >= 0) avio_flush(format_->pb);
    if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;
    bool ok = e >= 0;
    if (!ok) *error = failure("cannot write " + quoted(path_), e);
    // After the trailer and its flush, since either may be the write that fails. An error from
    // FFmpeg alone leaves error_ at 0 and the file uncut.
    if (error_) file_.cut(whole_);
    free_io();
    if (!keep) {
        file_.discard();
        return ok;
    }
    std::string ignored;  // after a failure its one message has been given
    // The file is kept even after a failure, but the result is then still false.
    return file_.keep(ok ? error : &ignored) && ok;
}

std::string VideoOutput::failure(const std::string& what, int code) const {
    return what + ": " + (error_ ? strerror(error_) : av_error(code));
}

int VideoOutput::write(void* opaque, uint8_t* data, int size, AVIODataMarkerType type, int64_t) {
    auto* out = static_cast<VideoOutput*>(opaque);
    if (out->error_) return AVERROR(out->error_);
    // The muxer marks each fragment's first bytes a sync or boundary point
    // (the rest come unmarked): all before them is whole.
    if (type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT)
        out->whole_ = lseek(out->file_.fd(), 0, SEEK_CUR);
    if (out->file_.write(data, size_t(size))) return size;
    // error_ doubles as the flag that stops later writes, so it must not be 0.
    out->error_ = errno ? errno : EIO;
    return AVERROR(out->error_);
}

int64_t VideoOutput::seek(void* opaque, int64_t offset, int whence) {
    int fd = static_cast<VideoOutput*>(opaque)->file_.fd();
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, unknown to lseek.
    off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

void VideoOutput::free_io() {
    if (!format_ || !format_->pb) return;
    // Freed through the context, because FFmpeg may have replaced the buffer open() allocated;
    // avio_context_free leaves it alone.
    av_freep(&format_->pb->buffer);
    avio_context_free(&format_->pb);
}

}  // namespace monitor
