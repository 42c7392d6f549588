// paint_card.cpp: paints the show's title card and writes it as a PCX file.
//
// A purple marble slab in a gilt frame, a line of small gilt lettering, and
// the word SHOW below it, one material a letter: brushed steel, fire,
// cobblestone and chrome. Every pixel is a step on one of a few colour ramps,
// so the card stays indexed and its palette small. The file is the 256-colour
// PCX that the picture part decodes: runs kept inside a row, at most 63 long,
// values of C0h and above always written as runs.
//
// A tool, run by hand (target repaint_card): paint_card OUTPUT.pcx
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "services.h"

namespace {

constexpr int Width = ScreenWidth, Height = ScreenHeight;
constexpr double Aspect = 1.2;  // a mode 13h pixel is 5:6, taller than wide
constexpr double Pi = 3.14159265358979323846;

// ---------------------------------------------------------------- palette

struct Key {
    double at;             // 0..1 along the ramp
    int red, green, blue;  // 6-bit components
};

// A run of palette entries shading one material from dark to light.
struct Ramp {
    int first, count;
    const Key* keys;
    int key_count;
};

constexpr Key MarbleKeys[] = {
    {0.0, 3, 1, 7}, {0.3, 15, 4, 25}, {0.6, 32, 14, 44}, {0.85, 47, 32, 55}, {1.0, 58, 50, 62}};
constexpr Key GoldKeys[] = {{0.0, 7, 3, 0}, {0.35, 33, 19, 3}, {0.7, 55, 42, 12}, {1.0, 63, 60, 40}};
constexpr Key SteelKeys[] = {{0.0, 3, 5, 9}, {0.5, 29, 33, 41}, {0.85, 49, 53, 59}, {1.0, 63, 63, 63}};
constexpr Key FireKeys[] = {{0.0, 9, 0, 1}, {0.3, 40, 4, 0}, {0.6, 60, 27, 0}, {0.85, 63, 51, 9}, {1.0, 63, 63, 46}};
constexpr Key StoneKeys[] = {{0.0, 6, 5, 5}, {0.5, 29, 26, 22}, {1.0, 54, 51, 44}};
constexpr Key SkyKeys[] = {{0.0, 2, 5, 22}, {0.6, 22, 36, 60}, {1.0, 60, 62, 63}};
constexpr Key EarthKeys[] = {{0.0, 9, 4, 1}, {0.5, 31, 19, 7}, {1.0, 56, 43, 25}};

// The marble sits on 16..31, the default palette's grey ramp, so the card
// already reads as a picture while it builds up in the default colours.
constexpr Ramp Marble = {16, 16, MarbleKeys, 5};
constexpr Ramp Gold = {32, 16, GoldKeys, 4};
constexpr Ramp Steel = {48, 24, SteelKeys, 4};
constexpr Ramp Fire = {72, 24, FireKeys, 5};
constexpr Ramp Stone = {96, 16, StoneKeys, 3};
constexpr Ramp Sky = {112, 12, SkyKeys, 3};
constexpr Ramp Earth = {124, 12, EarthKeys, 3};
constexpr uint8_t Black = 0;

uint8_t Palette[256][3];  // 6-bit components
uint8_t Card[Height][Width];

void build_ramp(const Ramp& r) {
    for (int i = 0; i < r.count; ++i) {
        double t = double(i) / (r.count - 1);
        int k = 0;
        while (k + 2 < r.key_count && t > r.keys[k + 1].at) ++k;
        const Key& a = r.keys[k];
        const Key& b = r.keys[k + 1];
        double f = (t - a.at) / (b.at - a.at);
        Palette[r.first + i][0] = uint8_t(std::lround(a.red + (b.red - a.red) * f));
        Palette[r.first + i][1] = uint8_t(std::lround(a.green + (b.green - a.green) * f));
        Palette[r.first + i][2] = uint8_t(std::lround(a.blue + (b.blue - a.blue) * f));
    }
}

// The ramp's entry for shade v (0 dark .. 1 light).
uint8_t shade(const Ramp& r, double v) {
    long level = std::lround(v * (r.count - 1));
    if (level < 0) level = 0;
    if (level > r.count - 1) level = r.count - 1;
    return uint8_t(r.first + level);
}

// The same with a 4x4 ordered dither between neighbouring entries, which
// doubles the apparent steps of a ramp. `amount` 0..1 sets its strength.
uint8_t shade_dithered(const Ramp& r, double v, int x, int y, double amount) {
    static const int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    double threshold = ((Bayer[y & 3][x & 3] + 0.5) / 16 - 0.5) * amount;
    return shade(r, v + threshold / (r.count - 1));
}

// ---------------------------------------------------------------- noise

uint32_t hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(seed) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

double lattice(int x, int y, int seed) { return (hash(x, y, seed) & 0xffffff) / double(0x1000000); }

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in 0..1, smooth between integer lattice points.
double noise(double x, double y, int seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = smooth(x - ix), fy = smooth(y - iy);
    double top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * fx;
    double bottom = lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * fx;
    return top + (bottom - top) * fy;
}

// Octaves of noise, each `step` times as fine and half as strong, folded
// about their middle for turbulence; 0..1.
double octaves(double x, double y, int seed, int count, double step, bool folded) {
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < count; ++o) {
        double n = noise(x, y, seed + o);
        sum += (folded ? std::fabs(2 * n - 1) : n) * weight;
        total += weight;
        x *= step;
        y *= step;
        weight *= 0.5;
    }
    return sum / total;
}

double fractal(double x, double y, int seed, int count) { return octaves(x, y, seed, count, 2.03, false); }
double turbulence(double x, double y, int seed, int count) { return octaves(x, y, seed, count, 2.07, true); }

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// ---------------------------------------------------------------- shapes
// Shapes are measured in display units: x as is, y times the pixel aspect,
// so round things come out round on a 4:3 screen.

double box_distance(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double qx = std::fabs(x - cx) - ((x1 - x0) / 2 - radius);
    double qy = std::fabs(y - cy) - ((y1 - y0) / 2 - radius);
    double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    double inside = qx > qy ? qx : qy;
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - radius;
}

bool in_box(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    return box_distance(x, y, x0, y0, x1, y1, radius) <= 0;
}

// A rounded frame of stroke t: the box less the box t inside it.
bool in_ring(double x, double y, double x0, double y0, double x1, double y1, double radius, double t,
             double inner = 0) {
    if (inner == 0) inner = radius - t > 1 ? radius - t : 1;
    return in_box(x, y, x0, y0, x1, y1, radius) && !in_box(x, y, x0 + t, y0 + t, x1 - t, y1 - t, inner);
}

constexpr double Stroke = 17;     // letter stroke, display units
constexpr double LetterTop = 86;  // display units (72 px)
constexpr double LetterHeight = 112;

enum Material : uint8_t { Bare, Brushed, Burning, Cobbled, Mirrored };

struct Letter {
    char glyph;
    Material material;
    double left, width;
};

// clang-format off
constexpr Letter Word[] = {
    {'S', Brushed, 24, 58}, {'H', Burning, 91, 60}, {'O', Cobbled, 160, 62}, {'W', Mirrored, 231, 65}};

// Whether letter-local point (u, v) lies on glyph g of width w.
bool on_glyph(char g, double u, double v, double w) {
    const double t = Stroke, h = LetterHeight, mid = h / 2;
    switch (g) {
    case 'S': {
        // two bowls, each opened on one side, without the inner rounding
        // that would be left hanging where the side was cut away
        const double top = mid - t / 2, bottom = mid + t / 2;
        bool upper = in_ring(u, v, 0, 0, w, bottom, 24, t) && !(u > w - t && v > t + 10) &&
                     !(u > w - t - 8 && v > top - 8 && v < top);
        bool lower = in_ring(u, v, 0, top, w, h, 24, t) && !(u < t && v < h - t - 10) &&
                     !(u < t + 8 && v > bottom && v < bottom + 8);
        return upper || lower;
    }
    case 'H':
        return in_box(u, v, 0, 0, t, h, 3) || in_box(u, v, w - t, 0, w, h, 3) ||
               in_box(u, v, t - 2, mid - t / 2, w - t + 2, mid + t / 2, 0);
    case 'O':
        return in_ring(u, v, 0, 0, w, h, 27, t);
    case 'W': {
        bool cup = in_ring(u, v, 0, -40, w, h, 24, t) && v >= 0;
        bool stem = in_box(u, v, w / 2 - t / 2 + 1, h * 0.34, w / 2 + t / 2 - 1, h - 4, 3);
        bool ends = in_box(u, v, 0, 0, t, 30, 3) || in_box(u, v, w - t, 0, w, 30, 3);
        return cup || stem || ends;
    }
    }
    return false;
}

uint8_t LetterAt[Height][Width];  // the Material of the word's letter at each pixel, Bare off it
double Depth[Height][Width];      // letters: distance inside the edge, display units

void lay_out_word() {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            double X = x + 0.5, Y = (y + 0.5) * Aspect;
            for (const Letter& l : Word) {
                if (on_glyph(l.glyph, X - l.left, Y - LetterTop, l.width)) LetterAt[y][x] = l.material;
            }
        }
    // distance to the nearest pixel outside the letter, searched nearby
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            if (!LetterAt[y][x]) continue;
            double best = 9;
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -9; dx <= 9; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    bool outside = sx < 0 || sy < 0 || sx >= Width || sy >= Height || !LetterAt[sy][sx];
                    if (!outside) continue;
                    double d = std::sqrt(dx * dx + dy * Aspect * dy * Aspect) - 0.5;
                    if (d < best) best = d;
                }
            Depth[y][x] = best;
        }
}

// ---------------------------------------------------------------- light

struct Vec {
    double x, y, z;
};
// clang-format on

Vec normalised(Vec v) {
    double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

const Vec Light = normalised({-0.55, -0.65, 0.75});  // from the upper left, in front
const Vec HalfWay = normalised({Light.x, Light.y, Light.z + 1});

// Surface normal of a height field h given by its slopes in display units.
Vec normal_from(double dhdx, double dhdy) { return normalised({-dhdx, -dhdy, 1}); }

// How much more light a surface of normal n catches than a flat one.
double relief(Vec n) { return dot(n, Light) - Light.z; }
double gloss(Vec n, double power) {
    double d = dot(n, HalfWay);
    return d > 0 ? std::pow(d, power) : 0;
}

// A rounded bevel: rises from the edge and flattens `width` units in.
constexpr double Bevel = 6;
double bevel_height(double depth) {
    double t = clamp01(depth / Bevel);
    return Bevel * 0.8 * (1 - (1 - t) * (1 - t));
}

double LetterHeightField[Height][Width];

// The bevels' heights, softened twice with a 1-2-1 kernel so that the light
// on them runs smoothly rather than in the pixel steps of the distances.
void raise_letters() {
    static double raw[Height][Width];
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) LetterHeightField[y][x] = LetterAt[y][x] ? bevel_height(Depth[y][x]) : 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) raw[y][x] = LetterHeightField[y][x];
        for (int y = 1; y < Height - 1; ++y)
            for (int x = 1; x < Width - 1; ++x) {
                if (!LetterAt[y][x]) continue;
                double sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += raw[y + dy][x + dx] * (2 - std::abs(dx)) * (2 - std::abs(dy));
                LetterHeightField[y][x] = sum / 16;
            }
    }
}

double letter_height(int x, int y) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
    return LetterHeightField[y][x];
}

// The normal of a height field at a pixel, from its slopes either side.
Vec normal_of(double (*height)(int, int), int x, int y) {
    double dx = (height(x + 1, y) - height(x - 1, y)) / 2;
    double dy = (height(x, y + 1) - height(x, y - 1)) / (2 * Aspect);
    return normal_from(dx, dy);
}

Vec letter_normal(int x, int y) { return normal_of(letter_height, x, y); }

// ---------------------------------------------------------------- materials

double letter_v(int y) { return ((y + 0.5) * Aspect - LetterTop) / LetterHeight; }  // 0 top .. 1 bottom

uint8_t brushed_steel(int x, int y) {
    Vec n = letter_normal(x, y);
    double X = x, Y = y * Aspect;
    double streaks = fractal(X * 0.025, Y * 0.9, 11, 3) - 0.5;
    double sheen = 0.12 * std::cos((letter_v(y) - 0.3) * 2.4 * Pi);
    double v = 0.5 + 0.35 * streaks + sheen + 0.9 * relief(n) + 0.45 * gloss(n, 24);
    return shade_dithered(Steel, v, x, y, 1.0);
}

uint8_t fire(int x, int y) {
    Vec n = letter_normal(x, y);
    double X = x, Y = y * Aspect;
    double rise = Y * 0.09;
    double flicker = fractal(X * 0.11, rise + fractal(X * 0.05, Y * 0.03, 23, 2) * 3, 21, 4);
    double heat = 0.25 + 0.75 * letter_v(y) + 0.7 * (flicker - 0.5);
    double edge = clamp01(Depth[y][x] / Bevel);
    double v = heat * (0.55 + 0.45 * edge) + 0.35 * relief(n) + 0.2 * gloss(n, 16);
    return shade_dithered(Fire, v, x, y, 1.0);
}

// Tongues of flame licking up from the fiery letter's top: how strong the
// flame is at a pixel above it, 0 where there is none.
double flame(int x, int y) {
    int below = 0;
    while (below < 22 && y + below < Height && LetterAt[y + below][x] != Burning) ++below;
    if (below == 0 || below == 22 || y + below >= Height) return 0;
    double sway = x + 1.6 * std::sin(y * 0.55 + x * 0.2);
    double length = 3 + 22 * std::pow(fractal(sway * 0.3, y * 0.05, 27, 3), 1.6);
    return 1 - below / length + 0.3 * (noise(x * 0.4, y * 0.35, 29) - 0.5);
}

// Cobbles: cells around jittered points, rounded up from the mortar between.
struct Cells {
    double nearest, second;
    int cell_x, cell_y;
};

Cells cells(double X, double Y) {
    constexpr double Size = 15;
    int gx = int(std::floor(X / Size)), gy = int(std::floor(Y / Size));
    Cells c = {1e9, 1e9, 0, 0};
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int cx = gx + i, cy = gy + j;
            double px = (cx + 0.15 + 0.7 * lattice(cx, cy, 31)) * Size;
            double py = (cy + 0.15 + 0.7 * lattice(cx, cy, 32)) * Size;
            double d = std::hypot(X - px, Y - py);
            if (d < c.nearest) {
                c.second = c.nearest;
                c.nearest = d;
                c.cell_x = cx;
                c.cell_y = cy;
            } else if (d < c.second) {
                c.second = d;
            }
        }
    return c;
}

// Each cobble domed up from the mortar, on the letter's bevel.
double cobbled_height(int x, int y) {
    Cells c = cells(x + 0.5, (y + 0.5) * Aspect);
    return 2.2 * std::sqrt(clamp01((c.second - c.nearest) / 7)) + letter_height(x, y);
}

uint8_t cobblestone(int x, int y) {
    Cells c = cells(x + 0.5, (y + 0.5) * Aspect);
    double gap = c.second - c.nearest;
    Vec n = normal_of(cobbled_height, x, y);
    double tone = 0.12 * (lattice(c.cell_x, c.cell_y, 33) - 0.5);
    double grain = 0.14 * (lattice(x, y, 34) - 0.5) + 0.1 * (fractal(x * 0.3, y * 0.3, 35, 2) - 0.5);
    double v = 0.5 + tone + grain + 0.8 * relief(n) + 0.15 * gloss(n, 12);
    if (gap < 1.3) v = 0.12 + 0.1 * lattice(x, y, 36);  // mortar
    return shade(Stone, v);
}

// Chrome mirrors a sky over a desert: the normal bends where it looks.
uint8_t chrome(int x, int y) {
    Vec n = letter_normal(x, y);
    double wobble = 0.05 * (fractal(x * 0.04, y * 0.04, 41, 2) - 0.5);
    double t = letter_v(y) - 0.52 + 0.7 * n.y - 0.12 * n.x * n.x + wobble;
    double spark = gloss(n, 40);
    if (t < 0) return shade_dithered(Sky, 1.0 + t * 1.6 + 0.6 * spark, x, y, 1.0);
    return shade_dithered(Earth, 0.1 + t * 1.5 + 0.5 * spark, x, y, 1.0);
}

// ---------------------------------------------------------------- frame

constexpr double FrameWidth = 13;  // display units

// Distance in from the card's edge, display units (mitred at the corners).
double frame_depth(int x, int y) {
    double X = x + 0.5, Y = (y + 0.5) * Aspect;
    double d = X;
    if (Width - X < d) d = Width - X;
    if (Y < d) d = Y;
    if (Height * Aspect - Y < d) d = Height * Aspect - Y;
    return d;
}

// Where a point lies in one of the four corner blocks: its offset from the
// block's middle; false elsewhere.
bool in_corner(int x, int y, double* cx, double* cy) {
    double X = x + 0.5, Y = (y + 0.5) * Aspect, H = Height * Aspect;
    bool left = X<FrameWidth, right = X> Width - FrameWidth;
    bool top = Y<FrameWidth, bottom = Y> H - FrameWidth;
    if (!(left || right) || !(top || bottom)) return false;
    *cx = X - (left ? FrameWidth / 2 : Width - FrameWidth / 2);
    *cy = Y - (top ? FrameWidth / 2 : H - FrameWidth / 2);
    return true;
}

// The moulding's profile at depth d: an outer roll, a groove, a row of beads
// (along = position along the side), an inner chamfer.
double moulding(double d, double along) {
    if (d < 1) return 0;
    if (d < 4.5) return 3.2 * std::sin((d - 1) / 3.5 * Pi / 2);
    if (d < 5.5) return 2.6;
    if (d < 8.5) {
        double across = (d - 7) / 1.5, bead = std::fmod(along, 5.0) / 2.5 - 1;  // -1..1 each way
        double r = across * across + bead * bead;
        return 2.6 + (r < 1 ? 1.4 * std::sqrt(1 - r) : 0);
    }
    if (d < 12) return 2.6 - 2.2 * (d - 8.5) / 3.5;
    return 0.2;
}

// A corner block: a square with chamfered edges and a round boss on it.
double corner_block(double cx, double cy) {
    double edge = FrameWidth / 2 - std::fmax(std::fabs(cx), std::fabs(cy));
    double h = 3.4 * clamp01(edge / 2.5);
    double r = std::hypot(cx, cy);
    if (r < 4) h += 1.3 * std::sqrt(16 - r * r);
    return h;
}

double frame_height(int x, int y) {
    double cx, cy;
    if (in_corner(x, y, &cx, &cy)) return corner_block(cx, cy);
    double X = x + 0.5, Y = (y + 0.5) * Aspect, d = frame_depth(x, y);
    bool side = d == X || d == Width - X;  // on the left or right side
    return moulding(d, side ? Y : X);
}

uint8_t gilt(int x, int y) {
    Vec n = normal_of(frame_height, x, y);
    double grain = 0.08 * (fractal(x * 0.5, y * 0.5, 51, 2) - 0.5);
    double v = 0.55 + grain + 0.9 * relief(n) + 0.45 * gloss(n, 20);
    double cx, cy, d = frame_depth(x, y);
    if (in_corner(x, y, &cx, &cy)) {
        if (FrameWidth / 2 - std::fmax(std::fabs(cx), std::fabs(cy)) < 0.7) v = 0.08;
    } else if (d < 1 || d >= 12) {
        v = 0.08;  // the dark lines either side of the moulding
    }
    return shade_dithered(Gold, v, x, y, 0.7);
}

// ---------------------------------------------------------------- marble

// Veined marble: bands bent by turbulence, light veins sharp, dark ones soft,
// clouds between them, a little grain, lighter toward the middle.
double marble(int x, int y) {
    double X = x, Y = y * Aspect;
    double t = 0.022 * X + 0.012 * Y + 3.2 * turbulence(X / 70, Y / 70, 61, 6);
    double light = std::pow(1 - std::fabs(std::sin(t * Pi)), 9);
    double t2 = -0.015 * X + 0.03 * Y + 2.5 * turbulence(X / 45 + 7, Y / 45, 71, 5);
    double dark = std::pow(1 - std::fabs(std::sin(t2 * Pi)), 5);
    double clouds = fractal(X / 28, Y / 28, 81, 5);
    double cx = (X - Width / 2.0) / (Width / 2.0), cy = (Y - Height * Aspect / 2) / (Height * Aspect / 2);
    double glow = 1 - 0.22 * (cx * cx + cy * cy);
    double v = (0.42 + 0.5 * (clouds - 0.5) + 0.45 * light - 0.3 * dark) * glow;
    return v + 0.1 * (lattice(x, y, 91) - 0.5);
}

// ---------------------------------------------------------------- lettering
// The line above the word, 7x9 shapes drawn for this card, gilt on a shadow.

struct Shape {
    char c;
    const char* rows[9];
};

constexpr Shape SmallLetters[] = {
    {'A', {"..###..", ".##.##.", "##...##", "##...##", "#######", "##...##", "##...##", "##...##", "......."}},
    {'N', {"##...##", "###..##", "####.##", "##.####", "##..###", "##...##", "##...##", "##...##", "......."}},
    {'D', {"#####..", "##..##.", "##...##", "##...##", "##...##", "##...##", "##..##.", "#####..", "......."}},
    {'O', {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####.", "......."}},
    {'W', {"##...##", "##...##", "##...##", "##.#.##", "##.#.##", "#######", "###.###", "##...##", "......."}},
    {'I', {"######.", "..##...", "..##...", "..##...", "..##...", "..##...", "..##...", "######.", "......."}},
    {'T', {"#######", "...##..", "...##..", "...##..", "...##..", "...##..", "...##..", "...##..", "......."}},
    {'H', {"##...##", "##...##", "##...##", "#######", "##...##", "##...##", "##...##", "##...##", "......."}},
    {'E', {"#######", "##.....", "##.....", "#####..", "##.....", "##.....", "##.....", "#######", "......."}},
    {',', {".......", ".......", ".......", ".......", ".......", ".......", "..##...", "..##...", ".##...."}},
    {'*', {".......", ".......", "...#...", "..###..", ".#####.", "..###..", "...#...", ".......", "......."}},
    {'.', {".......", ".......", ".......", ".......", ".......", ".......", "..##...", "..##...", "......."}},
};

const Shape* small_letter(char c) {
    for (const Shape& s : SmallLetters)
        if (s.c == c) return &s;
    return nullptr;
}

constexpr const char* Announcement = "* AND NOW, ON WITH THE *";
constexpr int LineTop = 40, Pitch = 9;

bool LetteringAt[Height][Width];

void lay_out_lettering() {
    int length = 0;
    while (Announcement[length]) ++length;
    int left = (Width - (length * Pitch - 2)) / 2;
    for (int i = 0; i < length; ++i) {
        const Shape* s = small_letter(Announcement[i]);
        if (!s) continue;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 7; ++c)
                if (s->rows[r][c] == '#') LetteringAt[LineTop + r][left + i * Pitch + c] = true;
    }
}

uint8_t lettering(int x, int y) {
    int row = y - LineTop;
    double v = 1.0 - row * 0.085;
    if (x > 0 && !LetteringAt[y][x - 1]) v += 0.1;  // a lit left edge
    return shade(Gold, v);
}

// ---------------------------------------------------------------- painting

// How much of the light is blocked at a marble pixel: the letters and the
// lettering lie a little above the slab, the frame above that.
double shadow(int x, int y) {
    double blocked = 0;
    for (int k = 0; k < 4; ++k) {
        int lx = x - 3 - k, ly = y - 2 - (k * 3) / 4;
        if (lx >= 0 && ly >= 0 && LetterAt[ly][lx]) blocked += 0.25;
    }
    for (int k = 1; k <= 2; ++k)
        if (x - k >= 0 && y - k >= 0 && LetteringAt[y - k][x - k]) blocked += 0.5;
    if (frame_depth(x - 3, y - 2) < FrameWidth) blocked += 0.5;
    if (frame_depth(x - 2, y - 1) < FrameWidth) blocked += 0.5;
    return blocked > 1 ? 1 : blocked;
}

bool letter_near(int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int sx = x + dx, sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < Width && sy < Height && LetterAt[sy][sx]) return true;
        }
    return false;
}

// A four-pointed glint, white at the heart.
void sparkle(int cx, int cy, int arm) {
    for (int k = -arm; k <= arm; ++k) {
        double v = 1.0 - 0.5 * std::abs(k) / arm;
        uint8_t c = shade(Sky, v);
        Card[cy][cx + k] = c;
        if (std::abs(k) * 2 <= arm + 1) Card[cy + k][cx] = c;
    }
    Card[cy - 1][cx - 1] = Card[cy - 1][cx + 1] = Card[cy + 1][cx - 1] = Card[cy + 1][cx + 1] = shade(Sky, 0.8);
}

void paint() {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t c;
            if (frame_depth(x, y) < FrameWidth) {
                c = gilt(x, y);
            } else if (LetterAt[y][x]) {
                switch (LetterAt[y][x]) {
                case Brushed: c = brushed_steel(x, y); break;
                case Burning: c = fire(x, y); break;
                case Cobbled: c = cobblestone(x, y); break;
                default: c = chrome(x, y); break;
                }
            } else if (flame(x, y) > 0) {
                c = shade(Fire, 0.3 + 0.6 * flame(x, y) + 0.1 * (lattice(x, y, 28) - 0.5));
            } else if (letter_near(x, y)) {
                c = Black;
            } else if (LetteringAt[y][x]) {
                c = lettering(x, y);
            } else if (LetteringAt[y - 1][x - 1]) {
                c = Black;
            } else {
                c = shade_dithered(Marble, marble(x, y) * (1 - 0.6 * shadow(x, y)), x, y, 1.0);
            }
            Card[y][x] = c;
        }
    sparkle(28, 78, 5);
    sparkle(292, 150, 4);
    sparkle(236, 80, 3);
}

// ---------------------------------------------------------------- file

uint8_t File[128 + 2 * Width * Height + 1 + 768];
uint32_t FileSize;
uint32_t Items;

void put(uint8_t b) { File[FileSize++] = b; }
void put16(uint16_t v) {
    put(uint8_t(v & 0xff));
    put(uint8_t(v >> 8));
}

void write_header() {
    put(0x0a);  // manufacturer
    put(5);     // version
    put(1);     // run-length encoding
    put(8);     // bits per pixel
    put16(0);
    put16(0);
    put16(Width - 1);
    put16(Height - 1);
    put16(0);  // resolution, not given
    put16(0);
    for (int i = 0; i < 48; ++i) put(0x30);  // 16-colour palette, not used
    put(0);                                  // reserved
    put(1);                                  // one plane
    put16(Width);                            // bytes per line
    put16(1);                                // palette type
    while (FileSize < 128) put(0);
}

void write_pixels() {
    for (int y = 0; y < Height; ++y) {
        int x = 0;
        while (x < Width) {
            uint8_t v = Card[y][x];
            int run = 1;
            while (x + run < Width && run < 63 && Card[y][x + run] == v) ++run;
            if (run > 1 || v >= 0xc0) {
                put(uint8_t(0xc0 | run));
                put(v);
            } else {
                put(v);
            }
            ++Items;
            x += run;
        }
    }
}

void write_palette() {
    put(0x0c);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) put(uint8_t(Palette[i][c] << 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_card OUTPUT.pcx\n");
        return 2;
    }
    for (const Ramp* r : {&Marble, &Gold, &Steel, &Fire, &Stone, &Sky, &Earth}) build_ramp(*r);
    lay_out_word();
    raise_letters();
    lay_out_lettering();
    paint();
    write_header();
    write_pixels();
    write_palette();

    bool used[256] = {};
    int colours = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (!used[Card[y][x]]) used[Card[y][x]] = true, ++colours;

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(File, 1, FileSize, f) != FileSize || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %u bytes, %u items, %d colours\n", argv[1], FileSize, Items, colours);
    return 0;
}
