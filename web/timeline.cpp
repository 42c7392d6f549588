// timeline.cpp: the page's timeline module, timeline.wasm: the show's
// spans and their names, which frame a time or a #t= means, the speeds.
// Every rule is device/'s (show.h, timeline.h, when.h); this only hands
// them to the page. Texts go both ways through one buffer in the module's
// memory, NUL-terminated.
#include <cstdint>
#include <cstring>
#include <string>

#include "when.h"

namespace {

char Text[256];

const char* give(const std::string& s) {
    size_t n = s.size() < sizeof Text - 1 ? s.size() : sizeof Text - 1;
    memcpy(Text, s.data(), n);
    Text[n] = 0;
    return Text;
}

// A span, or a clip as {first, last}, read by the page from memory.
struct Answer {
    uint32_t program, first, last;
} Out;

}  // namespace

#define EXPORT(name) extern "C" __attribute__((export_name(name)))

EXPORT("korvalin_text") char* korvalin_text() { return Text; }
EXPORT("korvalin_frames") uint32_t korvalin_frames() { return show::ShowFrames; }
EXPORT("korvalin_span_count") uint32_t korvalin_span_count() { return show::SpanCount; }

EXPORT("korvalin_span") const Answer* korvalin_span(uint32_t i) {
    if (i >= show::SpanCount) return nullptr;
    const show::Span& s = show::ShowTimeline.spans[i];
    Out = {s.program, s.first, s.last};
    return &Out;
}

// The span on screen at a frame (past the end: the last).
EXPORT("korvalin_span_at") uint32_t korvalin_span_at(uint32_t frame) {
    const show::Span* s = show::span_at(frame);
    return s ? uint32_t(s - show::ShowTimeline.spans) : show::SpanCount - 1;
}

// Where n goes from a frame: the next part's first frame, or the show's
// frame count when the last part is on screen.
EXPORT("korvalin_next_part") uint32_t korvalin_next_part(uint32_t frame) {
    const show::Span* s = show::next_part(frame);
    return s ? s->first : show::ShowFrames;
}

EXPORT("korvalin_title") const char* korvalin_title(uint32_t program) { return give(show::title(program)); }
EXPORT("korvalin_name") const char* korvalin_name(uint32_t program) {
    return give(show::Programs[program < show::ProgramCount ? program : show::Launcher].name);
}
EXPORT("korvalin_clock_text") const char* korvalin_clock_text(uint32_t frame) { return give(show::clock_text(frame)); }

// The show-time milliseconds at which frame n's retrace begins, as the
// modules' frames say when they are due.
EXPORT("korvalin_frame_ms") double korvalin_frame_ms(uint32_t frame) {
    return double(show::frame_ticks(frame)) * 1000.0 / double(device::TicksPerSecond);
}

// The #t= in the text buffer as a clip (last: NoEnd to the end), or 0 with
// the reason in the text buffer.
EXPORT("korvalin_fragment") const Answer* korvalin_fragment() {
    show::Clip clip;
    std::string reason;
    if (!show::parse_fragment(Text, int32_t(show::Launcher), &clip, &reason)) {
        give(reason);
        return nullptr;
    }
    Out = {0, clip.first, clip.last};
    return &Out;
}

// Speeds as their log2: the one in the text buffer (127: none), the next
// slower (-1) or faster (+1) one, and its text.
EXPORT("korvalin_speed") int32_t korvalin_speed() {
    show::Speed s;
    return show::parse_speed(Text, &s) ? s.log2 : 127;
}
EXPORT("korvalin_speed_step") int32_t korvalin_speed_step(int32_t log2, int32_t way) {
    show::Speed s{int8_t(log2)};
    return (way < 0 ? show::slower(s) : show::faster(s)).log2;
}
EXPORT("korvalin_speed_text") const char* korvalin_speed_text(int32_t log2) {
    return give(show::speed_text(show::Speed{int8_t(log2)}));
}

// The title of the program whose file name is in the text buffer ("KORVALIN.005
// · wire cube"), or that file name when it is none of the show's.
EXPORT("korvalin_title_of") const char* korvalin_title_of() {
    int32_t p = show::program_of_file(Text);
    return p < 0 ? Text : give(show::title(uint32_t(p)));
}

// Frame n's show time in seconds, a WHEN that names frame n again.
EXPORT("korvalin_seconds_text") const char* korvalin_seconds_text(uint32_t frame) {
    return give(show::seconds_text(frame));
}
