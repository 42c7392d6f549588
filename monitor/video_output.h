// video_output.h: what both recorders share: one video stream on the
// retrace time base in an ISO media file (.mp4 or .mov), fragmented so that
// a file cut short plays, written through an OutputFile.
//
// A write that fails (a full disk) ends the file at its last whole
// fragment: every fragment starts with a marker FFmpeg's muxer gives its
// output, so the file is cut where the fragment being written began.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}
#include <string>

#include "clock.h"
#include "output_file.h"

namespace monitor {

// The retrace period in seconds, 1796/125875: 800 * 449 / 25.175 MHz.
inline constexpr AVRational RetracePeriod = {int(device::RetracePeriodNum), int(device::RetracePeriodDen)};

// The sample aspect that shows a width x height picture of the screen at
// 4:3: 5:6 in equal blocks, 1:1 in 5x6 blocks.
AVRational screen_aspect(int width, int height);

class VideoOutput {
public:
    explicit VideoOutput(std::string path) : path_(std::move(path)) {}
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();

    // The muxer ("mp4" or "mov"), its one stream and a packet to fill.
    bool create(const char* muxer, std::string* error);
    AVFormatContext* format() const { return format_; }
    AVStream* stream() const { return stream_; }
    AVPacket* packet() const { return packet_; }
    // Creates the file (the target is untouched until close()) and writes
    // the header, fragmented by `movflags` and `frag_duration` (or null).
    bool open(const char* movflags, const char* frag_duration, std::string* error);
    // packet() on `time_base` into the file; the packet is unreferenced.
    bool write_packet(AVRational time_base, std::string* error);
    // From another thread: the show is cut short (see OutputFile::abandon).
    void abandon() { file_.abandon(); }
    // Writes the trailer, cuts the file at its last whole fragment after a
    // failed write, and renames it onto the target; with `keep` false (no
    // frame) removes it instead.
    bool close(bool keep, std::string* error);

    // "WHAT: why", why being the failed write's errno or else FFmpeg's `code`.
    std::string failure(const std::string& what, int code) const;
    const std::string& path() const { return path_; }

private:
    static int write(void* opaque, uint8_t* data, int size, AVIODataMarkerType type, int64_t time);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void free_io();

    std::string path_;
    OutputFile file_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    int error_ = 0;    // errno of the first failed write; nothing is written after it
    off_t whole_ = 0;  // where the fragment being written began
};

}  // namespace monitor
