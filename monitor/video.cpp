// video.cpp: --record FILE: the kind of file by its name, and the part of
// recording both kinds share.
#include "video.h"

#include "no_throw.h"
#include "options.h"
#include "timeline.h"

namespace monitor {

// A frame counts only once encode() has succeeded, so frames_ > 0 tells finish() there is
// something to keep. A failure sets failed_, which nothing here clears.
bool VideoRecorder::record(const Frame& f, std::string* error) {
    if (!no_throw(error, [&] { return encode(f, error); })) {
        failed_ = true;
        return false;
    }
    ++frames_;
    progress_.update(f.number, f.retrace, false);
    last_ = f.number;
    last_retrace_ = f.retrace;
    return true;
}

// Flushes and closes even after a failed record(), so the frames before the failure are still
// kept. It then returns true, since that failure has already been reported.
bool VideoRecorder::finish(bool, std::string* error) {
    bool ok = !failed_;
    std::string ignored;
    std::string* why = ok ? error : &ignored;  // after a failure its one message has been given
    // The call stands left of && so that it runs even when ok is already false; the close below
    // does the same.
    ok = no_throw(why, [&] { return flush(why); }) && ok;
    ok = output_.close(frames_ > 0, ok ? error : &ignored) && ok;
    if (frames_ > 0) progress_.update(last_, last_retrace_, true);
    return ok || failed_;
}

// Chapter frames count from the clip's start. For a clip of 100 to 499 and parts starting at 0,
// 300 and 600, the chapters are 0 to 199 and 200 to 399.
std::vector<Chapter> show_chapters(const show::Clip& clip) {
    std::vector<Chapter> out;
    uint32_t last = std::min(clip.last, show::ShowFrames - 1);
    for (uint32_t p = 1; p <= show::PartCount; ++p) {
        const show::Span* next = p < show::PartCount ? &show::part_span(p + 1) : nullptr;
        uint32_t from = std::max(show::part_span(p).first, clip.first);
        uint32_t to = std::min(next ? next->first - 1 : show::ShowFrames - 1, last);
        // A part wholly outside the clip has from > to and gets no chapter.
        if (from <= to) out.push_back({from - clip.first, to - clip.first, show::title(p)});
    }
    return out;
}

namespace {

// The show's own run, whose parts are known: chapters for them.
bool show_of(const Options& options) {
    const std::string& p = options.program;
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole name is used.
    return show::program_of_file(p.substr(p.rfind('/') + 1)) == int32_t(show::Launcher);
}

}  // namespace

std::unique_ptr<Recorder> open_video_recorder(const Options& options, std::string* error) {
    const std::string& path = options.record;
    // A path of four characters or fewer leaves ext empty and is refused below, so a bare ".mp4"
    // is no file name.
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
    std::unique_ptr<Recorder> r;
    no_throw(error, [&] {
        r = ext == ".mov" ? open_mov_recorder(path, error)
                          : open_mp4_recorder(path, options.video_width, options.video_height, options.video_crt,
                                              show_of(options) ? show_chapters(options.clip) : std::vector<Chapter>{},
                                              error);
        return true;
    });
    // Null if no recorder was opened; the lambda's true says nothing about that.
    return r;
}

}  // namespace monitor
