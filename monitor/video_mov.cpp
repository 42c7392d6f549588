// video_mov.cpp: .mov: the PNG codec with palette frames at 320x200, the
// indices and the DAC bit for bit (the text screen every second pixel),
// encoded on worker threads; a fragment about every second.
#include <cstring>

#include "png_io.h"
#include "video.h"

namespace monitor {
namespace {

class MovRecorder : public VideoRecorder {
public:
    explicit MovRecorder(const std::string& path) : VideoRecorder(path) {}

    bool open(std::string* error) {
        if (!output_.create("mov", error)) return false;
        // Our own PNGs of the frames, one packet each: as --frames writes
        // them but for the pHYs chunk.
        AVCodecParameters* p = output_.stream()->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_PNG;
        p->format = AV_PIX_FMT_PAL8;
        p->width = GraphicsWidth;
        p->height = GraphicsHeight;
        p->sample_aspect_ratio = screen_aspect(GraphicsWidth, GraphicsHeight);
        pngs_ = std::make_unique<PngPipeline>(
            PngAspect::screen_for_ffmpeg,
            [this](const std::vector<uint8_t>& png, std::string* error) { return write_png(png, error); });
        return output_.open("empty_moov+default_base_moof", "1000000", error);
    }

private:
    bool encode(const Frame& f, std::string* error) override {
        uint8_t palette[256][3];
        rgb_palette(f, palette);
        const uint8_t* indices = f.pixels;
        if (f.width != GraphicsWidth || f.height != GraphicsHeight) {
            scale_indices(f, GraphicsWidth, GraphicsHeight, small_);
            indices = small_;
        }
        return pngs_->push(GraphicsWidth, GraphicsHeight, indices, palette, error);
    }

    bool flush(std::string* error) override { return pngs_->flush(error); }

    bool write_png(const std::vector<uint8_t>& png, std::string* error) {
        AVPacket* packet = output_.packet();
        int e = av_new_packet(packet, int(png.size()));
        if (e < 0) return *error = output_.failure("cannot record", e), false;
        memcpy(packet->data, png.data(), png.size());
        packet->pts = packet->dts = png_frames_++;
        packet->duration = 1;
        packet->flags |= AV_PKT_FLAG_KEY;
        return output_.write_packet(RetracePeriod, error);
    }

    std::unique_ptr<PngPipeline> pngs_;
    uint8_t small_[GraphicsWidth * GraphicsHeight];
    int64_t png_frames_ = 0;
};

}  // namespace

std::unique_ptr<VideoRecorder> open_mov_recorder(const std::string& path, std::string* error) {
    auto r = std::make_unique<MovRecorder>(path);
    if (!r->open(error)) return nullptr;
    return r;
}

}  // namespace monitor
