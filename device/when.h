// when.h: WHEN, a moment of a run as a user writes it, and the speeds.
//
//   57.1  0:57.1  1:02:03.5   show time: the frame on screen then
//   4000f                     frame 4000 as --frames numbers it
//   cube  wire-cube  KORVALIN.005
//                             a part of the show: its first frame, or as
//                             the end of a clip its last
//   40,50  ,50  npt:40,50     a range, for the page's #t= (both ends inclusive)
//
// A run is the program korvalin-pc plays (program_of_file): the show
// (Launcher), a part alone (its frames count from its own start), or -1 for
// any other program. Parts' names mean something only where they play.
//
// Platform-neutral: no OS header, so the host and the page share it.
#pragma once

#include <cstdint>
#include <string>

#include "timeline.h"

namespace show {

enum class Edge : uint8_t { start, end };

// The frame `text` means in `run`, or false with the reason it is refused.
bool parse_when(const std::string& text, int32_t run, Edge edge, uint32_t* frame, std::string* reason);

// A stretch of a run, both ends inclusive; NoEnd: to the run's end.
inline constexpr uint32_t NoEnd = UINT32_MAX;
struct Clip {
    uint32_t first = 0, last = NoEnd;
};

// The page's media fragment t=: "40,50", ",50", "40,", "40", npt: before
// them allowed.
bool parse_fragment(const std::string& text, int32_t run, Clip* clip, std::string* reason);

// --speed: 1/8, 1/4, 1/2, 1, 2 or 4, as a fraction or a decimal (0.125),
// an x after it allowed. False for anything else.
bool parse_speed(const std::string& text, Speed* speed);

}  // namespace show
