// part_testing.h: what the vector parts' frame tests share.
//
// Each test process runs its part once in virtual time and keeps the run,
// and checks frames against screens worked out afresh from the engine. A
// part draws right after a retrace wait, so the file of the next retrace is
// the first to show a frame; each part's test says which file that is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "engine.h"
#include "testkit.h"

namespace vector_frames {

inline const testkit::Run& part_run(const std::string& program) {
    static const testkit::Run run = testkit::run_frames(program, program);
    return run;
}

// The pixels that differ between a frame and the screen a test expects,
// as "(x, y) is a, expected b" for the first few.
inline std::string differences(const testkit::Image& frame, const uint8_t* expected) {
    std::string out;
    int count = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (frame.at(x, y) != expected[y * 320 + x] && count++ < 8)
                out += "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(frame.at(x, y)) +
                       ", expected " + std::to_string(expected[y * 320 + x]) + "; ";
    return count ? std::to_string(count) + " pixels differ: " + out : "";
}

// The smallest box holding every pixel that is not colour 0.
struct Box {
    int left = 320, right = -1, top = 200, bottom = -1;
    friend bool operator==(const Box&, const Box&) = default;
    friend void PrintTo(const Box& b, std::ostream* os) {
        *os << "columns " << b.left << ".." << b.right << ", rows " << b.top << ".." << b.bottom;
    }
    void add_nonzero(const testkit::Image& frame) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (frame.at(x, y) != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
    }
};

// The common angle of frame f (from 1) of a part that turns by three equal
// angles from 1 in steps of `step`, starting again at 1 past 1023.
inline int16_t equal_angle(int f, int step) {
    const int cycle = (FullTurn - 2) / step + 1;  // values 1, 1 + step, ... up to 1023
    return int16_t(1 + step * ((f - 1) % cycle));
}

// The engine's turn with whole operands, no 8-bit wrap: where a part's
// points would go if every value fitted a byte.
inline Vertex rotate_whole(Vertex v, int a) {
    const int s = SineTable[a], c = SineTable[a + QuarterTurn];
    auto p = [](int value, int t) { return (value * t) >> 7; };
    const int y1 = p(v.y, c) - p(v.z, s), z1 = p(v.y, s) + p(v.z, c);
    const int x2 = p(v.x, c) + p(z1, s), z2 = p(z1, c) - p(v.x, s);
    const int x3 = p(x2, c) - p(y1, s), y3 = p(x2, s) + p(y1, c);
    return Vertex{int16_t(x3), int16_t(y3), int16_t(z2)};
}

inline int count_colour(const testkit::Image& frame, uint8_t colour) {
    int n = 0;
    for (uint8_t p : frame.pixels) n += p == colour;
    return n;
}

}  // namespace vector_frames
