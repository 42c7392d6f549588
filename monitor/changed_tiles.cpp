// changed_tiles.cpp: the changed rectangles of a screen, in bands of tiles.
#include "changed_tiles.h"

#include <algorithm>
#include <cstring>

#include "screen.h"

namespace monitor {

using device::Rect;
using device::TextWidth;

void changed_tiles(const uint8_t* now, const uint32_t now_rgb[256], uint8_t* was, const uint32_t was_rgb[256], int w,
                   int h, std::vector<Rect>* out, int tile) {
    out->clear();
    bool same_dac = memcmp(now_rgb, was_rgb, 256 * sizeof *now_rgb) == 0;
    int across = (w + tile - 1) / tile;
    std::vector<size_t> open, next;  // the rectangles reaching down to this band, by x; to the next
    bool dirty[TextWidth] = {};
    for (int y0 = 0; y0 < h; y0 += tile) {
        int y1 = std::min(h, y0 + tile);
        bool any = false;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* a = now + size_t(y) * w;
            uint8_t* b = was + size_t(y) * w;
            if (same_dac && memcmp(a, b, size_t(w)) == 0) continue;
            any = true;
            if (!same_dac) {
                for (int x = 0; x < w; ++x)
                    if (now_rgb[a[x]] != was_rgb[b[x]]) dirty[x / tile] = true;
            } else {
                // Eight indices at once; only a word that differs is looked into.
                int x = 0;
                for (uint64_t p, q; x + 8 <= w; x += 8)
                    if (memcpy(&p, a + x, 8), memcpy(&q, b + x, 8), p != q)
                        for (int i = x; i < x + 8; ++i) dirty[i / tile] |= a[i] != b[i];
                for (; x < w; ++x) dirty[x / tile] |= a[x] != b[x];
            }
            memcpy(b, a, size_t(w));
        }
        next.clear();
        size_t up = 0;
        for (int tx = 0; any && tx < across; ++tx) {
            if (!dirty[tx]) continue;
            int end = tx + 1;
            while (end < across && dirty[end]) ++end;
            Rect r = {tx * tile, y0, std::min(w, end * tile) - tx * tile, y1 - y0};
            tx = end;
            // The same run in the band above grows down; else a new rectangle.
            while (up < open.size() && (*out)[open[up]].x < r.x) ++up;
            if (up < open.size() && (*out)[open[up]].x == r.x && (*out)[open[up]].w == r.w) {
                (*out)[open[up]].h += r.h;
                next.push_back(open[up]);
            } else {
                next.push_back(out->size());
                out->push_back(r);
            }
        }
        if (any) memset(dirty, 0, sizeof dirty);
        open.swap(next);
    }
}

}  // namespace monitor
