// video.h: --record FILE, every frame into a video through FFmpeg's
// libraries, one frame per retrace on the time base 1796/125875 s, so the
// rate is exactly 70.086 Hz.
//
// .mp4 (video_mp4.cpp): H.264, the screen in whole blocks through our own
// YUV table or in the CRT look. .mov (video_mov.cpp): PNG frames with their palettes at
// 320x200, the indices and the DAC bit for bit. Both are fragmented, so a
// file cut short plays up to where it stopped, and written to a temporary
// file beside the target, renamed onto it at the end: a run that records
// nothing leaves the old file as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend.h"
#include "progress.h"
#include "video_output.h"
#include "when.h"

namespace monitor {

// What both recorders do around their own encoding: count frames, show
// progress, and close the file whole however the show ends.
class VideoRecorder : public Recorder {
public:
    bool record(const Frame& f, std::string* error) final;
    // Whether cut short or not, what was recorded is closed so that it plays
    // and renamed onto the target; a run that recorded nothing leaves none.
    bool finish(bool cut_short, std::string* error) final;
    void abandon() final { output_.abandon(); }

protected:
    explicit VideoRecorder(const std::string& path) : output_(path), progress_(path) {}
    // One frame into packets for output_.
    virtual bool encode(const Frame& f, std::string* error) = 0;
    // The frames still held by the encoder, into output_.
    virtual bool flush(std::string* error) = 0;

    VideoOutput output_;

private:
    Progress progress_;
    int64_t frames_ = 0;
    bool failed_ = false;  // record() failed, and the host has said why
    uint64_t last_ = 0, last_retrace_ = 0;
};

// Each opens its file (and so proves it writable) at once.
// A chapter of a recording: frames first .. last of the recording, named.
struct Chapter {
    int64_t first, last;
    std::string title;
};
// The chapters of a recording of the show's frames `clip`: a part each,
// from its first frame (or the clip's) to the next part's start.
std::vector<Chapter> show_chapters(const show::Clip& clip);

std::unique_ptr<VideoRecorder> open_mp4_recorder(const std::string& path, int width, int height, bool crt,
                                                 const std::vector<Chapter>& chapters, std::string* error);
std::unique_ptr<VideoRecorder> open_mov_recorder(const std::string& path, std::string* error);

}  // namespace monitor
