// timeline.cpp: frames as times and texts, and the spans they fall in.
#include "timeline.h"

#include <cstdio>

namespace show {

std::string clock_text(uint32_t frame) {
    // Multiplied out in 64 bits before the one division, so the only loss is the final cut to
    // tenths. Frame 4001 gives 570.87, cut to 570, which prints as "0:57.0".
    uint64_t tenths = uint64_t(frame) * device::RetracePeriodNum * 10 / device::RetracePeriodDen;
    char text[32];
    // Minutes are not folded into hours; they just grow past 59.
    snprintf(text, sizeof text, "%llu:%02llu.%llu", (unsigned long long)(tenths / 600),
             (unsigned long long)(tenths / 10 % 60), (unsigned long long)(tenths % 10));
    return text;
}

std::string seconds_text(uint32_t frame) {
    uint64_t ms = (frame_us(frame) + 999) / 1000;  // still inside frame n: a retrace is longer than 1 ms
    char text[32];
    snprintf(text, sizeof text, "%llu.%03llu", (unsigned long long)(ms / 1000), (unsigned long long)(ms % 1000));
    return text;
}

const Span* span_at(uint32_t frame) {
    // The spans are in order and without gaps, so the first one that ends at or after the frame is
    // the one that holds it.
    for (const Span& s : ShowTimeline.spans)
        if (frame <= s.last) return &s;
    return nullptr;
}

const Span* part_from(uint32_t frame) {
    for (const Span& s : ShowTimeline.spans)
        if (s.program != Launcher && frame <= s.last) return &s;
    return nullptr;
}

const Span* next_part(uint32_t frame) {
    // Strictly after: on a part's own first frame the answer is the part behind it.
    for (const Span& s : ShowTimeline.spans)
        if (s.program != Launcher && s.first > frame) return &s;
    return nullptr;
}

const Span& part_span(uint32_t program) {
    for (const Span& s : ShowTimeline.spans)
        if (program != Launcher && s.program == program) return s;
    return ShowTimeline.spans[0];  // not a part: the show's first
}

std::string title(uint32_t program) {
    // A number outside the table gets the launcher's title instead of a read past the end.
    const Program& p = Programs[program < ProgramCount ? program : Launcher];
    return std::string(p.file) + " \u00b7 " + p.name;
}

int32_t program_of_file(const std::string& file) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string name = file.substr(file.rfind('/') + 1);
    for (uint32_t i = 0; i < ProgramCount; ++i)
        if (name == Programs[i].file) return int32_t(i);
    return -1;
}

std::string speed_text(Speed s) {
    if (s.log2 >= 0) return std::to_string(1 << s.log2) + "x";
    return "1/" + std::to_string(1 << -s.log2) + "x";
}

}  // namespace show
