// rendered.cpp: the window's picture through SDL's renderer: textures of
// the screen, its two sharp passes, the CRT overlay, the status line.
#include "rendered.h"

#include <cstring>

namespace monitor {
namespace {

SDL_Rect sdl_rect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

// The textures go before the renderer: destroying an SDL renderer frees its textures too, and
// their pointers would then be stale.
Rendered::~Rendered() {
    for (Texture* t : {&graphics_, &text_, &blown_up_, &overlay_}) destroy(t);
    if (renderer_) SDL_DestroyRenderer(renderer_);
}

// Clearing the entry makes a second call harmless, and its zero size no longer matches in the size
// checks that decide whether a texture can be kept.
void Rendered::destroy(Texture* t) {
    if (t->texture) SDL_DestroyTexture(t->texture);
    *t = {};
}

// The size is recorded even when SDL gives no texture, so open and crt_overlay test the pointer.
Rendered::Texture Rendered::make_texture(int access, int w, int h) {
    return {SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h), w, h};
}

bool Rendered::open(SDL_Window* window, bool software, bool keep_software_gl) {
    // Both kinds ask for render targets, because the sharp scale draws into blown_up_ before it
    // draws to the window.
    Uint32 flags = software ? SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE
                            : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE;
    renderer_ = SDL_CreateRenderer(window, -1, flags);
    if (!software && keep_software_gl && !renderer_)
        fprintf(stderr, "korvalin-pc: no accelerated renderer (%s); drawing in software\n", SDL_GetError());
    // A renderer that works but would run on the processor is given up here, and open returns
    // false as if there were none.
    if (renderer_ && !software && !keep_software_gl && rasterised_in_software()) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (!renderer_) return false;
    graphics_ = make_texture(SDL_TEXTUREACCESS_STREAMING, GraphicsWidth, GraphicsHeight);
    text_ = make_texture(SDL_TEXTUREACCESS_STREAMING, TextWidth, TextHeight);
    return graphics_.texture && text_.texture;
}

// An OpenGL renderer whose GL is a software rasteriser (no graphics card, or Xvfb).
bool Rendered::rasterised_in_software() {
    SDL_RendererInfo info;
    // Six characters are compared, so SDL's "opengles2" counts as well as "opengl".
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    // Looked up through SDL at run time, so the program need not link with an OpenGL library.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(0x1F01)) : nullptr;  // GL_RENDERER
    return name && (strstr(name, "llvmpipe") || strstr(name, "softpipe") || strstr(name, "Software Rasterizer"));
}

// Turns the frame's palette indices into ARGB in the texture for its mode, then leaves the scaling
// and the status line to present.
void Rendered::show(const Frame& f, Scale scale, const Status& status) {
    uint32_t argb[256];
    argb_table(f, argb);
    Texture* t = f.mode == 0x13 ? &graphics_ : &text_;
    void* dst;
    int pitch;
    if (SDL_LockTexture(t->texture, nullptr, &dst, &pitch) == 0) {
        for (int y = 0; y < f.height; ++y) {
            // The pitch is in bytes and may be more than four times the width, so each row is
            // found from it.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
            const uint8_t* src = f.pixels + y * f.width;
            for (int x = 0; x < f.width; ++x) row[x] = argb[src[x]];
        }
        SDL_UnlockTexture(t->texture);
    }
    // Remembered so that present can redraw after a window change without the frame; it points at
    // a member of this object.
    current_ = t;
    present(scale, status);
}

// crt: the look of a flat grey at this size over the grey itself, to be
// blended over the picture as 2 x picture x overlay. The grey is that of a
// bright mid-tone, whose beams are about as wide as the show's colours' on
// average. False where it cannot be made.
bool Rendered::crt_overlay(const Texture& src, const Rect& r) {
    if (r.empty()) return false;
    // Kept while the output size and the source width stay the same, as the look is costly to
    // compute.
    if (overlay_.texture && overlay_.width == r.w && overlay_.height == r.h && overlay_for_ == src.width) return true;
    destroy(&overlay_);
    overlay_ = make_texture(SDL_TEXTUREACCESS_STATIC, r.w, r.h);
    overlay_for_ = src.width;
    if (!overlay_.texture) return false;
    constexpr uint32_t Grey = 160;
    std::vector<uint32_t> grey(size_t(src.width) * src.height, Grey * 0x010101), look(size_t(r.w) * r.h);
    device::Crt(src.width, src.height, r.w, r.h).draw(grey.data(), {}, {0, 0, r.w, r.h}, look.data(), r.w * 4, {});
    // Where the look equals the grey, 160 * 128 / 160 = 128, and twice 128/255 leaves the picture
    // about as it was. A brighter 200 gives 160, about 1.25 times the picture; the most, 255,
    // gives 204 and still fits its byte.
    for (uint32_t& v : look)  // over twice the grey, in 255ths
        v = 0xff000000u | (v >> 16 & 0xff) * 128 / Grey << 16 | (v >> 8 & 0xff) * 128 / Grey << 8 |
            (v & 0xff) * 128 / Grey;
    SDL_UpdateTexture(overlay_.texture, nullptr, look.data(), r.w * 4);
    // Source times destination plus destination times source makes the factor of two; the
    // destination's alpha is kept.
    SDL_BlendMode twice_product =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    if (SDL_SetTextureBlendMode(overlay_.texture, twice_product) != 0)
        SDL_SetTextureBlendMode(overlay_.texture, SDL_BLENDMODE_MOD);  // darker, where custom blending is missing
    return true;
}

void Rendered::present(Scale scale, const Status& status) {
    if (!current_) return;
    int w, h;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const Texture& src = *current_;
    Placement p = place(scale, src.width, src.height, w, h);
    SDL_Rect r = sdl_rect(p.rect);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (scale == Scale::sharp) {
        // Nearest up to the next whole multiple, then one linear step.
        if (blown_up_.width != src.width * p.kx || blown_up_.height != src.height * p.ky) {
            destroy(&blown_up_);
            blown_up_ = make_texture(SDL_TEXTUREACCESS_TARGET, src.width * p.kx, src.height * p.ky);
            SDL_SetTextureScaleMode(blown_up_.texture, SDL_ScaleModeLinear);
        }
        SDL_SetTextureScaleMode(src.texture, SDL_ScaleModeNearest);
        // The target must go back to the window before the second copy, which reads the texture
        // just drawn into.
        SDL_SetRenderTarget(renderer_, blown_up_.texture);
        SDL_RenderCopy(renderer_, src.texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, blown_up_.texture, nullptr, &r);
    } else {
        bool linear = scale == Scale::stretch || scale == Scale::crt;
        SDL_SetTextureScaleMode(src.texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_, src.texture, nullptr, &r);
        if (scale == Scale::crt && crt_overlay(src, p.rect)) SDL_RenderCopy(renderer_, overlay_.texture, nullptr, &r);
    }
    if (status.shown()) {
        StatusLine line = status_line(status, w, h);
        SDL_Rect box = sdl_rect(line.box);
        // The draw colour is still the black set for the clear, so the box comes out black before
        // the white cells.
        SDL_RenderFillRect(renderer_, &box);
        // A member, so its memory is reused from one redraw to the next.
        rects_.clear();
        for (const Rect& c : line.cells) rects_.push_back(sdl_rect(c));
        SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
        SDL_RenderFillRects(renderer_, rects_.data(), int(rects_.size()));
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace monitor
