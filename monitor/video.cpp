// video.cpp: --record FILE, every frame into a video through FFmpeg's
// libraries, one frame per retrace on the time base 1796/125875 s, so the
// rate is exactly 70.086 Hz.
//
// .mp4: H.264 (libx264), yuv420p with BT.709 tags, the screen in whole
// blocks (4x4 at 1280x800, any whole multiples) with the sample aspect that
// shows them at 4:3. The palette goes to YUV through our own table.
// .mov: the PNG codec with palette frames at 320x200: the indices and the
// DAC bit for bit, encoded on worker threads.
// Both are fragmented, so a file cut short plays up to where it stopped.
// They are written to a temporary file beside the target and renamed onto
// it at the end, so a run that records nothing leaves the old file as it was.
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "clock.h"
#include "crt_yuv.h"
#include "frontend.h"
#include "options.h"
#include "output_file.h"
#include "png_io.h"

namespace monitor {
namespace {

// The retrace period in seconds, 1796/125875: 800 * 449 / 25.175 MHz.
constexpr AVRational RetracePeriod = {int(device::RetracePeriodNum), int(device::RetracePeriodDen)};

std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof text);
    return text;
}

// BT.709, limited range, rounded: the encoder's input for one 8-bit RGB colour.
void bt709(const uint8_t rgb[3], uint8_t* y, uint8_t* u, uint8_t* v) {
    double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *y = uint8_t(std::lround(16 + 219 * luma));
    *u = uint8_t(std::lround(128 + 224 * (b - luma) / 1.8556));
    *v = uint8_t(std::lround(128 + 224 * (r - luma) / 1.5748));
}

// One status line on stderr while recording, when stderr is a terminal.
class Progress {
public:
    explicit Progress(std::string file) : file_(std::move(file)), shown_(isatty(2)) {}
    // After frame `number` (from 0), which shows retrace `retrace`.
    void update(uint64_t number, uint64_t retrace, bool last) {
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        if (!last && now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        double show_s = double(retrace) * RetracePeriod.num / RetracePeriod.den;
        double real_s = std::chrono::duration<double>(now - start_).count();
        fprintf(stderr, "\r\033[Krecording %s: %.1f s of show, %llu frames, %.1fx real time%s", file_.c_str(), show_s,
                static_cast<unsigned long long>(number + 1), real_s > 0 ? show_s / real_s : 0.0, last ? "\n" : "");
    }

private:
    std::string file_;
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), drawn_;
};

// The frames' indices in YUV 4:2:0 at the video's size, straight into the
// encoder's planes. The palette goes to YUV once per DAC change; luma per
// pixel from its table, chroma per 2x2 the mean of its four (in whole even
// blocks that is one screen pixel's, so colours are exact before the
// encoder's loss). A row equal to the one above is copied.
class YuvConverter {
public:
    YuvConverter(int width, int height) : width_(width), height_(height), column_(size_t(width)) {}

    // Fills `picture` from `f`; false when it already shows the same screen.
    bool convert(const Frame& f, AVFrame* picture) {
        size_t n = size_t(f.width) * f.height;
        bool same_screen = f.width == source_width_ && f.height == source_height_ && !memcmp(f.dac, dac_, sizeof dac_);
        if (same_screen && !memcmp(f.pixels, last_.data(), n)) return false;
        if (memcmp(f.dac, dac_, sizeof dac_) != 0 || last_.empty()) {
            memcpy(dac_, f.dac, sizeof dac_);
            uint8_t rgb[256][3];
            rgb_palette(f, rgb);
            for (int i = 0; i < 256; ++i) bt709(rgb[i], &ty_[i], &tu_[i], &tv_[i]);
        }
        if (f.width != source_width_ || f.height != source_height_) {
            source_width_ = f.width;
            source_height_ = f.height;
            column_ = nearest(f.width, width_);
        }
        last_.assign(f.pixels, f.pixels + n);
        int previous = -1;
        for (int y = 0; y < height_; ++y) {
            int sy = source_row(y);
            uint8_t* dst = picture->data[0] + size_t(y) * picture->linesize[0];
            if (sy == previous) memcpy(dst, dst - picture->linesize[0], size_t(width_));
            else {
                const uint8_t* src = f.pixels + size_t(sy) * f.width;
                for (int x = 0; x < width_; ++x) dst[x] = ty_[src[column_[size_t(x)]]];
            }
            previous = sy;
        }
        int previous_a = -1, previous_b = -1;
        for (int y = 0; y < height_ / 2; ++y) {
            int a = source_row(2 * y), b = source_row(2 * y + 1);
            uint8_t* u = picture->data[1] + size_t(y) * picture->linesize[1];
            uint8_t* v = picture->data[2] + size_t(y) * picture->linesize[2];
            if (a == previous_a && b == previous_b) {
                memcpy(u, u - picture->linesize[1], size_t(width_ / 2));
                memcpy(v, v - picture->linesize[2], size_t(width_ / 2));
                continue;
            }
            previous_a = a, previous_b = b;
            const uint8_t* ra = f.pixels + size_t(a) * f.width;
            const uint8_t* rb = f.pixels + size_t(b) * f.width;
            for (int x = 0; x < width_ / 2; ++x) {
                int c0 = column_[size_t(2 * x)], c1 = column_[size_t(2 * x + 1)];
                uint8_t p = ra[c0], q = ra[c1], r = rb[c0], s = rb[c1];
                u[x] = uint8_t((tu_[p] + tu_[q] + tu_[r] + tu_[s] + 2) / 4);
                v[x] = uint8_t((tv_[p] + tv_[q] + tv_[r] + tv_[s] + 2) / 4);
            }
        }
        return true;
    }

private:
    int source_row(int y) const { return int(int64_t(y) * source_height_ / height_); }

    int width_, height_;
    int source_width_ = 0, source_height_ = 0;
    std::vector<int> column_;  // the source column of each output column
    uint8_t dac_[256][3] = {};
    uint8_t ty_[256], tu_[256], tv_[256];
    std::vector<uint8_t> last_;  // the indices of the frame last converted
};

// FFmpeg's output over our own descriptor, so that a write error keeps its errno.
struct FdOutput {
    int fd = -1;
    int error = 0;  // errno of the first failed write

    static int write(void* opaque, uint8_t* data, int size) {
        auto* out = static_cast<FdOutput*>(opaque);
        if (write_all(out->fd, data, size_t(size))) return size;
        if (!out->error) out->error = errno;
        return AVERROR(errno);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* out = static_cast<FdOutput*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return fstat(out->fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        off_t at = lseek(out->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }
};

class VideoRecorder : public Recorder {
public:
    VideoRecorder(std::string path, bool lossless, int width, int height, bool crt)
        : path_(std::move(path)), lossless_(lossless), progress_(path_), width_(lossless ? GraphicsWidth : width),
          height_(lossless ? GraphicsHeight : height), yuv_(width_, height_) {
        if (crt) crt_ = std::make_unique<CrtYuv>(width_, height_);
    }

    ~VideoRecorder() override {
        pngs_.reset();
        close_output();
        avformat_free_context(format_);
        avcodec_free_context(&encoder_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
    }

    bool open(std::string* error) {
        const AVCodec* codec = lossless_ ? nullptr : avcodec_find_encoder_by_name("libx264");
        if (!lossless_ && !codec) {
            *error = "this FFmpeg has no H.264 encoder (libx264); record to .mov instead";
            return false;
        }
        int e = avformat_alloc_output_context2(&format_, nullptr, lossless_ ? "mov" : "mp4", nullptr);
        if (e < 0) return fail(error, "cannot record to " + quoted(path_), e);
        stream_ = avformat_new_stream(format_, nullptr);
        packet_ = av_packet_alloc();
        if (!stream_ || !packet_) return fail(error, "cannot record", AVERROR(ENOMEM));
        // The screen is shown at 4:3 whatever the video's size: 5:6 in equal
        // blocks, 1:1 in 5x6 blocks.
        AVRational aspect;
        av_reduce(&aspect.num, &aspect.den, int64_t(4) * height_, int64_t(3) * width_, 1 << 16);
        if (lossless_) {
            // Our own PNGs of the frames, one packet each: as --frames writes
            // them but for the pHYs chunk.
            AVCodecParameters* p = stream_->codecpar;
            p->codec_type = AVMEDIA_TYPE_VIDEO;
            p->codec_id = AV_CODEC_ID_PNG;
            p->format = AV_PIX_FMT_PAL8;
            p->width = width_;
            p->height = height_;
            p->sample_aspect_ratio = aspect;
            pngs_ = std::make_unique<PngPipeline>(
                PngAspect::screen_for_ffmpeg,
                [this](const std::vector<uint8_t>& png, std::string* error) { return write_png(png, error); });
        } else {
            encoder_ = avcodec_alloc_context3(codec);
            picture_ = av_frame_alloc();
            if (!encoder_ || !picture_) return fail(error, "cannot record", AVERROR(ENOMEM));
            encoder_->width = width_;
            encoder_->height = height_;
            encoder_->time_base = RetracePeriod;
            encoder_->framerate = av_inv_q(RetracePeriod);
            encoder_->sample_aspect_ratio = aspect;
            encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->gop_size = 70;  // a key frame, and so a fragment, about every second
            AVDictionary* codec_options = nullptr;
            av_dict_set(&codec_options, "preset", "veryfast", 0);
            av_dict_set(&codec_options, "crf", "18", 0);  // chosen by measurement: see the README
            if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            e = avcodec_open2(encoder_, codec, &codec_options);
            av_dict_free(&codec_options);
            if (e < 0) return fail(error, "cannot start the encoder", e);
            avcodec_parameters_from_context(stream_->codecpar, encoder_);
            stream_->sample_aspect_ratio = aspect;
            picture_->format = encoder_->pix_fmt;
            picture_->width = width_;
            picture_->height = height_;
            picture_->sample_aspect_ratio = aspect;
            if ((e = av_frame_get_buffer(picture_, 0)) < 0) return fail(error, "cannot record", e);
        }
        stream_->time_base = RetracePeriod;
        stream_->avg_frame_rate = av_inv_q(RetracePeriod);

        // The target itself is untouched until finish() renames onto it.
        if (!file_.create(path_, error)) return false;
        output_.fd = file_.fd();
        constexpr int BufferSize = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(BufferSize));
        bool seekable = lseek(output_.fd, 0, SEEK_CUR) >= 0;
        if (buffer)
            format_->pb = avio_alloc_context(buffer, BufferSize, 1, &output_, nullptr, FdOutput::write,
                                             seekable ? FdOutput::seek : nullptr);
        if (!format_->pb) {
            av_free(buffer);
            return fail(error, "cannot record", AVERROR(ENOMEM));
        }
        AVDictionary* muxer_options = nullptr;
        // Fragments of about a second (at each key frame for H.264), each
        // playable once written.
        av_dict_set(&muxer_options, "movflags",
                    lossless_ ? "empty_moov+default_base_moof" : "frag_keyframe+empty_moov+default_base_moof", 0);
        if (lossless_) av_dict_set(&muxer_options, "frag_duration", "1000000", 0);
        e = avformat_write_header(format_, &muxer_options);
        av_dict_free(&muxer_options);
        if (e >= 0) avio_flush(format_->pb);
        if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;
        if (e < 0) return fail(error, "cannot write " + quoted(path_), e);
        return true;
    }

    bool record(const Frame& f, std::string* error) override {
        if (lossless_) {
            uint8_t palette[256][3];
            rgb_palette(f, palette);
            const uint8_t* indices = f.pixels;
            if (f.width != width_ || f.height != height_) {  // the text screen, every second pixel
                scale_indices(f, width_, height_, small_);
                indices = small_;
            }
            if (!pngs_->push(width_, height_, indices, palette, error)) return failed(error);
        } else {
            int e = av_frame_make_writable(picture_);
            if (e < 0) return failed(error, "cannot record", e);
            // A screen equal to the last one stays as it is.
            if (crt_) crt_->convert(f, picture_->data, picture_->linesize);
            else yuv_.convert(f, picture_);
            picture_->pts = frames_;
            if ((e = avcodec_send_frame(encoder_, picture_)) < 0) return failed(error, "cannot encode", e);
            if (!drain(error)) return false;
        }
        ++frames_;
        progress_.update(f.number, f.retrace, false);
        last_ = f.number;
        last_retrace_ = f.retrace;
        return true;
    }

    // Whether cut short or not, what was recorded is closed so that it plays
    // and renamed onto the target; a run that recorded nothing leaves none.
    bool finish(bool, std::string* error) override {
        bool ok = !failed_;
        std::string ignored;
        std::string* why = ok ? error : &ignored;  // after a failure its one message has been given
        if (lossless_) ok = pngs_->flush(why) && ok;
        else ok = avcodec_send_frame(encoder_, nullptr) >= 0 && drain(why) && ok;
        int e = av_write_trailer(format_);
        if (e >= 0) avio_flush(format_->pb);
        if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;
        if (ok && e < 0) ok = fail(error, "cannot write " + quoted(path_), e);
        close_output();
        if (frames_ == 0) file_.discard();
        else if (!file_.keep(ok ? error : &ignored)) ok = false;
        if (frames_ > 0) progress_.update(last_, last_retrace_, true);
        return ok || failed_;
    }

private:
    bool fail(std::string* error, const std::string& what, int code) {
        *error = what + ": " + (output_.error ? strerror(output_.error) : av_error(code));
        return false;
    }
    bool failed(std::string*) {
        failed_ = true;
        return false;
    }
    bool failed(std::string* error, const std::string& what, int code) {
        fail(error, what, code);
        return failed(error);
    }

    void close_output() {
        if (!format_ || !format_->pb) return;
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
    }

    bool write_packet(std::string* error) {
        packet_->stream_index = stream_->index;
        int e = av_write_frame(format_, packet_);
        if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;  // a full disk shows here
        if (e < 0) return failed(error, "cannot write " + quoted(path_), e);
        return true;
    }

    bool write_png(const std::vector<uint8_t>& png, std::string* error) {
        int e = av_new_packet(packet_, int(png.size()));
        if (e < 0) return failed(error, "cannot record", e);
        memcpy(packet_->data, png.data(), png.size());
        packet_->pts = packet_->dts = png_frames_++;
        packet_->duration = 1;
        av_packet_rescale_ts(packet_, RetracePeriod, stream_->time_base);
        packet_->flags |= AV_PKT_FLAG_KEY;
        bool ok = write_packet(error);
        av_packet_unref(packet_);
        return ok;
    }

    bool drain(std::string* error) {
        for (;;) {
            int e = avcodec_receive_packet(encoder_, packet_);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
            if (e < 0) return failed(error, "cannot encode", e);
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            if (!write_packet(error)) return false;
        }
    }

    std::string path_;
    bool lossless_;
    Progress progress_;
    int width_, height_;
    OutputFile file_;
    FdOutput output_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVCodecContext* encoder_ = nullptr;  // .mp4
    AVFrame* picture_ = nullptr;
    YuvConverter yuv_;
    std::unique_ptr<CrtYuv> crt_;  // --video-look crt
    std::unique_ptr<PngPipeline> pngs_;  // .mov
    uint8_t small_[GraphicsWidth * GraphicsHeight];
    int64_t frames_ = 0, png_frames_ = 0;
    bool failed_ = false;
    uint64_t last_ = 0, last_retrace_ = 0;
};

}  // namespace

bool parse_video_size(const std::string& text, int* width, int* height) {
    // Plain decimal digits only, and no more of them than the limit has.
    auto number = [](const std::string& digits, int most, int* out) {
        if (digits.empty() || digits.size() > 5) return false;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        *out = n;
        return n > 0 && n <= most;
    };
    size_t x = text.find('x');
    int w, h;
    if (x == std::string::npos || !number(text.substr(0, x), MaxVideoWidth, &w) ||
        !number(text.substr(x + 1), MaxVideoHeight, &h) || w % 320 != 0 || h % 200 != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

std::unique_ptr<Recorder> open_video_recorder(const Options& options, std::string* error) {
    const std::string& path = options.record;
    std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    for (char& c : ext) c = char(tolower(c));
    if (ext == ".mkv" || path.ends_with(".webm")) {
        *error = "--record: Matroska rounds the frame rate to milliseconds; record to .mp4 or .mov";
        return nullptr;
    }
    if (ext != ".mp4" && ext != ".mov") {
        *error = "--record takes a .mp4 or .mov file, not " + quoted(path);
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    auto r = std::make_unique<VideoRecorder>(path, ext == ".mov", options.video_width, options.video_height,
                                             options.video_crt);
    if (!r->open(error)) return nullptr;
    return r;
}

}  // namespace monitor
