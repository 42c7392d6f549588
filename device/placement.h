// placement.h: where the screen lands in a window and how it gets there,
// for every way of showing it (the native window and the web page alike).
#pragma once

namespace device {

// How the screen is scaled into its window; crt: the look of a monitor
// (crt.h) in stretch's rectangle.
enum class Scale { sharp, integer, stretch, crt };
inline constexpr Scale Scales[] = {Scale::sharp, Scale::integer, Scale::stretch, Scale::crt};
// Its name, as --scale and the page's scale= take it.
const char* scale_name(Scale scale);
// The scale of that name; false for none.
bool scale_named(const char* name, Scale* out);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Rect&) const = default;
};
// The rectangle both cover (empty where they do not meet).
Rect intersect(const Rect& a, const Rect& b);

// --scale integer: the whole-number factors kx, ky for a src_w x src_h
// screen in a win_w x win_h window. Of the pairs that fit, those whose
// picture comes nearest to 4:3 (each pixel nearest 5:6, nearness as a
// ratio: 20 % too wide is as far as 20 % too narrow), and of those the
// largest. At least 1 x 1, even where that does not fit.
struct Factors {
    int kx = 1, ky = 1;
};
Factors integer_factors(int src_w, int src_h, int win_w, int win_h);

// The rectangle the screen fills in the window and how it gets there:
// nearest neighbour to blocks of kx x ky, then, where that size differs
// from the rectangle's, one linear step to it. sharp: the largest 4:3
// rectangle, blocks of the next whole multiple; integer: the blocks
// alone, centred; stretch and crt: the 4:3 rectangle, no blocks.
struct Placement {
    Rect rect;
    int kx = 1, ky = 1;
};
Placement place(Scale scale, int src_w, int src_h, int win_w, int win_h);

}  // namespace device
