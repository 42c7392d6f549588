// video.cpp: --record FILE, every frame into a video through FFmpeg's
// libraries, one frame per retrace on the time base 1796/125875 s, so the
// rate is exactly 70.086 Hz.
//
// .mp4: H.264 (libx264), yuv420p with BT.709 tags, the screen in whole
// blocks (4x4 at 1280x800) with a 5:6 sample aspect. The palette goes to
// YUV through our own table: in whole blocks every chroma sample lies in one
// screen pixel, so colours are exact before the encoder's loss.
// .mov: the PNG codec with palette frames at 320x200: the indices and the
// DAC bit for bit.
// Both are fragmented, so a file cut short plays up to where it stopped.
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "clock.h"
#include "frontend.h"
#include "options.h"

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

class VideoRecorder : public Recorder {
public:
    VideoRecorder(std::string path, bool lossless, int scale)
        : path_(std::move(path)), lossless_(lossless), progress_(path_),
          width_(lossless ? GraphicsWidth : GraphicsWidth * scale),
          height_(lossless ? GraphicsHeight : GraphicsHeight * scale) {}

    ~VideoRecorder() override {
        if (format_ && format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
        avcodec_free_context(&encoder_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
    }

    bool open(std::string* error) {
        const AVCodec* codec =
            lossless_ ? avcodec_find_encoder(AV_CODEC_ID_PNG) : avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            *error = lossless_ ? "this FFmpeg has no PNG encoder"
                               : "this FFmpeg has no H.264 encoder (libx264); record to .mov instead";
            return false;
        }
        int e = avformat_alloc_output_context2(&format_, nullptr, lossless_ ? "mov" : "mp4", path_.c_str());
        if (e < 0) return fail(error, "cannot record to " + path_, e);
        stream_ = avformat_new_stream(format_, nullptr);
        encoder_ = avcodec_alloc_context3(codec);
        picture_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!stream_ || !encoder_ || !picture_ || !packet_)
            return fail(error, "cannot record to " + path_, AVERROR(ENOMEM));
        encoder_->width = width_;
        encoder_->height = height_;
        encoder_->time_base = RetracePeriod;
        encoder_->framerate = av_inv_q(RetracePeriod);
        encoder_->sample_aspect_ratio = {5, 6};
        AVDictionary* codec_options = nullptr;
        if (lossless_) {
            encoder_->pix_fmt = AV_PIX_FMT_PAL8;
            encoder_->compression_level = 1;  // fast: frames are many and the screen compresses well anyway
        } else {
            encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
            encoder_->color_primaries = AVCOL_PRI_BT709;
            encoder_->color_trc = AVCOL_TRC_BT709;
            encoder_->colorspace = AVCOL_SPC_BT709;
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->gop_size = 70;  // a key frame, and so a fragment, about every second
            av_dict_set(&codec_options, "preset", "veryfast", 0);
            av_dict_set(&codec_options, "crf", "16", 0);
        }
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        e = avcodec_open2(encoder_, codec, &codec_options);
        av_dict_free(&codec_options);
        if (e < 0) return fail(error, "cannot start the encoder", e);
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        stream_->time_base = RetracePeriod;
        stream_->avg_frame_rate = encoder_->framerate;
        stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;

        picture_->format = encoder_->pix_fmt;
        picture_->width = width_;
        picture_->height = height_;
        picture_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
        if ((e = av_frame_get_buffer(picture_, 0)) < 0) return fail(error, "cannot record", e);
        blocks_ = std::make_unique<uint8_t[]>(size_t(width_) * height_);

        if ((e = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, "cannot write " + path_, e);
        AVDictionary* muxer_options = nullptr;
        // Fragments of about a second (at each key frame for H.264), each
        // playable once written.
        av_dict_set(&muxer_options, "movflags",
                    lossless_ ? "empty_moov+default_base_moof" : "frag_keyframe+empty_moov+default_base_moof", 0);
        if (lossless_) av_dict_set(&muxer_options, "frag_duration", "1000000", 0);
        e = avformat_write_header(format_, &muxer_options);
        av_dict_free(&muxer_options);
        if (e < 0) {
            avio_closep(&format_->pb);
            unlink(path_.c_str());
            return fail(error, "cannot write " + path_, e);
        }
        return true;
    }

    bool record(const Frame& f, std::string* error) override {
        int e = av_frame_make_writable(picture_);
        if (e < 0) return fail(error, "cannot record", e);
        if (lossless_) fill_palette_frame(f);
        else fill_yuv_frame(f);
        picture_->pts = pts_++;
        if ((e = avcodec_send_frame(encoder_, picture_)) < 0) return fail(error, "cannot encode", e);
        if (!drain(error)) return false;
        progress_.update(f.number, f.retrace, false);
        last_ = f.number;
        last_retrace_ = f.retrace;
        return true;
    }

    bool finish(bool, std::string* error) override {
        // Whether cut short or not, the file is closed so that it plays.
        bool ok = avcodec_send_frame(encoder_, nullptr) >= 0 && drain(error);
        int e = av_write_trailer(format_);
        if (ok && e < 0) ok = fail(error, "cannot finish " + path_, e);
        e = avio_closep(&format_->pb);
        if (ok && e < 0) ok = fail(error, "cannot finish " + path_, e);
        if (pts_ > 0) progress_.update(last_, last_retrace_, true);
        return ok;
    }

private:
    bool fail(std::string* error, const std::string& what, int code) {
        *error = what + ": " + av_error(code);
        return false;
    }

    bool drain(std::string* error) {
        for (;;) {
            int e = avcodec_receive_packet(encoder_, packet_);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
            if (e < 0) return fail(error, "cannot encode", e);
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            e = av_interleaved_write_frame(format_, packet_);
            if (e >= 0 && format_->pb->error < 0) e = format_->pb->error;  // a full disk shows here
            if (e < 0) return fail(error, "cannot write " + path_, e);
        }
    }

    // The indices at 320x200 (the text screen taken every second pixel) and the DAC.
    void fill_palette_frame(const Frame& f) {
        scale_indices(f, width_, height_, blocks_.get());
        for (int y = 0; y < height_; ++y)
            memcpy(picture_->data[0] + size_t(y) * picture_->linesize[0], blocks_.get() + size_t(y) * width_, width_);
        argb_table(f, reinterpret_cast<uint32_t*>(picture_->data[1]));
    }

    // Luma per pixel from the table; chroma per 2x2 block, the mean of its four.
    void fill_yuv_frame(const Frame& f) {
        uint8_t rgb[256][3], ty[256], tu[256], tv[256];
        rgb_palette(f, rgb);
        for (int i = 0; i < 256; ++i) bt709(rgb[i], &ty[i], &tu[i], &tv[i]);
        scale_indices(f, width_, height_, blocks_.get());
        for (int y = 0; y < height_; ++y) {
            const uint8_t* src = blocks_.get() + size_t(y) * width_;
            uint8_t* dst = picture_->data[0] + size_t(y) * picture_->linesize[0];
            for (int x = 0; x < width_; ++x) dst[x] = ty[src[x]];
        }
        for (int y = 0; y < height_ / 2; ++y) {
            const uint8_t* a = blocks_.get() + size_t(2 * y) * width_;
            const uint8_t* b = a + width_;
            uint8_t* u = picture_->data[1] + size_t(y) * picture_->linesize[1];
            uint8_t* v = picture_->data[2] + size_t(y) * picture_->linesize[2];
            for (int x = 0; x < width_ / 2; ++x) {
                uint8_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], s = b[2 * x + 1];
                u[x] = uint8_t((tu[p] + tu[q] + tu[r] + tu[s] + 2) / 4);
                v[x] = uint8_t((tv[p] + tv[q] + tv[r] + tv[s] + 2) / 4);
            }
        }
    }

    std::string path_;
    bool lossless_;
    Progress progress_;
    int width_, height_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<uint8_t[]> blocks_;
    int64_t pts_ = 0;
    uint64_t last_ = 0, last_retrace_ = 0;
};

}  // namespace

std::unique_ptr<Recorder> open_video_recorder(const Options& options, std::string* error) {
    const std::string& path = options.record;
    std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    for (char& c : ext) c = char(tolower(c));
    if (ext == ".mkv" || path.ends_with(".webm")) {
        *error = "--record: Matroska rounds the frame rate to milliseconds; record to .mp4 or .mov";
        return nullptr;
    }
    if (ext != ".mp4" && ext != ".mov") {
        *error = "--record takes a .mp4 or .mov file, not '" + path + "'";
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    auto r = std::make_unique<VideoRecorder>(path, ext == ".mov", options.video_scale);
    if (!r->open(error)) return nullptr;
    return r;
}

}  // namespace monitor
