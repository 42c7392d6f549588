// screenshot.h: what F12 keeps of a frame, in the window and on the page
// alike: the raw screen with its pixel shape (PhysAcross, PhysDown) and a
// 1600x1200 copy that every viewer shows at 4:3, named by its owner, the
// local time and the frame's number. Platform-neutral: the page's module
// compiles it too.
#pragma once

#include <cstdint>
#include <string>

namespace monitor {

inline constexpr int ScreenshotWidth = 1600, ScreenshotHeight = 1200;

// The local date and time in a name, for strftime: 20261226-014000.
inline constexpr const char* StampFormat = "%Y%m%d-%H%M%S";

// "KORVALIN.005-20261226-014000-4437.png", or with "-1600x1200" before
// ".png" for the copy; `stamp` as StampFormat gives it.
inline std::string screenshot_name(const char* owner, const char* stamp, uint64_t number, bool big) {
    std::string size = "-" + std::to_string(ScreenshotWidth) + "x" + std::to_string(ScreenshotHeight);
    return std::string(owner[0] ? owner : "korvalin") + "-" + stamp + "-" + std::to_string(number) +
           (big ? size : "") + ".png";
}

}  // namespace monitor
