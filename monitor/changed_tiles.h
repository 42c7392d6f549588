// changed_tiles.h: where a screen differs from the one shown before it, as
// few rectangles, for the painter and the mp4's CRT look.
#pragma once

#include <cstdint>
#include <vector>

#include "placement.h"

namespace monitor {

// The rectangles of source pixels (w x h, at most TextWidth across) in
// tiles of `tile` x `tile` where `now`, with its colours, differs in colour
// from `was` with its own: each run of changed tiles in a row of tiles as
// one, grown down over the same run in the rows of tiles below. `was`
// then holds `now`'s indices.
void changed_tiles(const uint8_t* now, const uint32_t now_rgb[256], uint8_t* was, const uint32_t was_rgb[256], int w,
                   int h, std::vector<device::Rect>* out, int tile = 4);

}  // namespace monitor
