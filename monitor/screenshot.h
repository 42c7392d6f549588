// screenshot.h: what F12 keeps of a frame, in the window and on the page
// alike: the raw screen with its pixel shape (PhysAcross, PhysDown) and a
// 1600x1200 copy that every viewer shows at 4:3, named by its owner, the
// local time and the frame's number. Platform-neutral: the page's module
// compiles it too.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace monitor {

inline constexpr int ScreenshotWidth = 1600, ScreenshotHeight = 1200;

// The local date and time `t` in a name: 20261226-014000.
inline std::string screenshot_stamp(const tm& t) {
    auto two = [](int v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; };
    return std::to_string(t.tm_year + 1900) + two(t.tm_mon + 1) + two(t.tm_mday) + "-" + two(t.tm_hour) +
           two(t.tm_min) + two(t.tm_sec);
}

// "KORVALIN.005-20261226-014000-4437.png", or with "-1600x1200" before
// ".png" for the copy; `stamp` as screenshot_stamp gives it.
inline std::string screenshot_name(const char* owner, const std::string& stamp, uint64_t number, bool big) {
    std::string size = "-" + std::to_string(ScreenshotWidth) + "x" + std::to_string(ScreenshotHeight);
    return std::string(owner[0] ? owner : "korvalin") + "-" + stamp + "-" + std::to_string(number) +
           (big ? size : "") + ".png";
}

}  // namespace monitor
