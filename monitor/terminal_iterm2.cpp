// terminal_iterm2.cpp: iTerm2 images through libchafa, of the canvas the
// kitty images are made of.
#include "terminal_iterm2.h"

#include <vector>

#include "terminal_kitty.h"

namespace monitor {

// Renders the frame to RGBA with draw_canvas(), has libchafa encode those pixels for iTerm2 and
// appends the result. The chafa objects made here are released here, while `info` stays the
// caller's.
void encode_iterm2(const Frame& f, const TerminalFit& fit, ChafaTermInfo* info, std::string* out) {
    std::vector<uint8_t> rgba;
    draw_canvas(f, fit, &rgba);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    // With the geometry in cells below, this comes to canvas_w x canvas_h pixels, so the picture
    // is not scaled a second time.
    chafa_canvas_config_set_cell_geometry(config, fit.cell_w, fit.cell_h);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_ITERM2);
    chafa_canvas_config_set_geometry(config, fit.width, fit.height);
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_AVERAGE);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_bg_color(config, 0x000000);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    // The canvas does not need our reference to the config any more.
    chafa_canvas_config_unref(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), fit.canvas_w, fit.canvas_h,
                                 fit.canvas_w * 4);
    GString* image = chafa_canvas_print(canvas, info);
    out->append(image->str, image->len);
    g_string_free(image, TRUE);
    chafa_canvas_unref(canvas);
}

}  // namespace monitor
