// video_mp4.cpp: .mp4: H.264 (libx264), yuv420p with BT.709 tags, the screen
// in whole blocks (4x4 at 1280x800, any whole multiples) with the sample
// aspect that shows them at 4:3. The palette goes to YUV through our own
// table (yuv.h), or with --video-look crt in the CRT look (crt_yuv.h); a
// fragment begins at each key frame, about every second.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <string>

#include "crt_yuv.h"
#include "video.h"
#include "yuv.h"

namespace monitor {
namespace {

class Mp4Recorder : public VideoRecorder {
public:
    Mp4Recorder(const std::string& path, int width, int height, bool crt, std::vector<Chapter> chapters)
        : VideoRecorder(path), width_(width), height_(height), yuv_(width, height), chapters_(std::move(chapters)) {
        if (crt) crt_ = std::make_unique<CrtYuv>(width, height);
    }
    ~Mp4Recorder() override {
        avcodec_free_context(&encoder_);
        av_frame_free(&picture_);
    }

    bool open(std::string* error) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            *error = "this FFmpeg has no H.264 encoder (libx264); record to .mov instead";
            return false;
        }
        if (!output_.create("mp4", error)) return false;
        encoder_ = avcodec_alloc_context3(codec);
        picture_ = av_frame_alloc();
        if (!encoder_ || !picture_) return *error = output_.failure("cannot record", AVERROR(ENOMEM)), false;
        AVRational aspect = screen_aspect(width_, height_);
        set_up_encoder(aspect);
        AVDictionary* codec_options = nullptr;
        // veryfast at CRF 18: as fast as CRF 16, 8 % smaller, well above 45 dB
        // against the frames (scripts/video_psnr.sh); faster halves the speed
        // for almost no gain in size.
        av_dict_set(&codec_options, "preset", "veryfast", 0);
        av_dict_set(&codec_options, "crf", "18", 0);
        av_dict_set(&codec_options, "x264-params", (lookahead_buffer() + ":" + predicted_only()).c_str(), 0);
        int e = avcodec_open2(encoder_, codec, &codec_options);
        av_dict_free(&codec_options);
        if (e < 0) return *error = output_.failure("cannot start the encoder", e), false;
        avcodec_parameters_from_context(output_.stream()->codecpar, encoder_);
        output_.stream()->sample_aspect_ratio = aspect;
        picture_->format = encoder_->pix_fmt;
        picture_->width = width_;
        picture_->height = height_;
        picture_->sample_aspect_ratio = aspect;
        if ((e = av_frame_get_buffer(picture_, 0)) < 0) return *error = output_.failure("cannot record", e), false;
        if (!add_chapters()) return *error = output_.failure("cannot record", AVERROR(ENOMEM)), false;
        return output_.open("frag_keyframe+empty_moov+default_base_moof", nullptr, error);
    }

private:
    // The frames decided ahead wait in a buffer for the encoding threads,
    // so that neither waits for the other's bursts (x264's default, 4,
    // leaves two cores about a tenth idle): up to 16 frames of up to
    // 1600x1200 (about 6 MB a frame there), fewer of larger sizes. The
    // settings, and so the picture, are the same.
    std::string lookahead_buffer() const {
        int64_t frames = std::clamp<int64_t>(32'000'000 / (int64_t(width_) * height_), 4, 16);
        return "sync-lookahead=" + std::to_string(frames);
    }

    // P frames only, each from up to three frames before it: deciding and
    // coding B frames took a fifth of the time of the CRT look at
    // 1600x1200, and three references code the show's many repeated
    // screens as well (the CRT look 1 % smaller at +0.3 dB, blocks 4 %
    // larger at +0.15 dB).
    static std::string predicted_only() { return "bframes=0:ref=3"; }

    // The chapters go into the header (the fragmented file's first moov).
    bool add_chapters() {
        AVFormatContext* format = output_.format();
        for (size_t i = 0; i < chapters_.size(); ++i) {
            auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!c) return false;
            c->id = int64_t(i) + 1;
            c->time_base = RetracePeriod;
            c->start = chapters_[i].first;
            c->end = chapters_[i].last + 1;
            av_dict_set(&c->metadata, "title", chapters_[i].title.c_str(), 0);
            av_dynarray_add(&format->chapters, reinterpret_cast<int*>(&format->nb_chapters), c);
        }
        return true;
    }

    void set_up_encoder(AVRational aspect) {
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
        if (output_.format()->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    bool encode(const Frame& f, std::string* error) override {
        int e = av_frame_make_writable(picture_);
        if (e < 0) return *error = output_.failure("cannot record", e), false;
        // A screen equal to the last one stays as it is.
        if (crt_) crt_->convert(f, picture_->data, picture_->linesize);
        else yuv_.convert(f, picture_->data, picture_->linesize);
        picture_->pts = frames_sent_++;
        if ((e = avcodec_send_frame(encoder_, picture_)) < 0) return *error = output_.failure("cannot encode", e), false;
        return drain(error);
    }

    bool flush(std::string* error) override { return avcodec_send_frame(encoder_, nullptr) >= 0 && drain(error); }

    bool drain(std::string* error) {
        for (;;) {
            int e = avcodec_receive_packet(encoder_, output_.packet());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
            if (e < 0) return *error = output_.failure("cannot encode", e), false;
            if (!output_.write_packet(encoder_->time_base, error)) return false;
        }
    }

    int width_, height_;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    YuvConverter yuv_;
    std::unique_ptr<CrtYuv> crt_;  // --video-look crt
    int64_t frames_sent_ = 0;
    std::vector<Chapter> chapters_;
};

}  // namespace

std::unique_ptr<VideoRecorder> open_mp4_recorder(const std::string& path, int width, int height, bool crt,
                                                 const std::vector<Chapter>& chapters, std::string* error) {
    auto r = std::make_unique<Mp4Recorder>(path, width, height, crt, chapters);
    if (!r->open(error)) return nullptr;
    return r;
}

}  // namespace monitor
