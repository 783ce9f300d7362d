// The on-screen keyboard at 480 x 800: painting the alpha keyboard of 0409 with the
// built-in skin (every key a stretched nine-patch picture with its bold caption,
// "KeyboardPaint/ours"), beside cairo drawing the same key pictures as nine patches at
// the same rectangles and the same captions with the same DejaVu Sans Bold face through
// cairo-ft ("KeyboardPaint/cairo").
#include "gfx/Canvas.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"

#include "BenchCairo.h"
#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const boldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Holds the skin and the laid-out keyboard that both benchmarks share, so that cairo draws at the
// very rectangles the keyboard computed.
struct KeyboardSkin : BenchSkin {
    KeyboardSkin()
        : BenchSkin("keyboard")
    {
        top.setBounds({0, 0}, {480, 800});
        keyboard = ui::createTextKeyboard(&top, cache, 0x0409);
        keyboard->setBounds({0, 0}, {480, 800});
        // The height is read after the first layout, then used to dock the keyboard at the bottom
        // edge. A height of 300 would put its top at y = 500.
        keyboard->setBounds({0, 800 - keyboard->height()}, {480, 800});
    }
    ~KeyboardSkin()
    {
        // The keyboard is deleted by hand while its parent control is still alive, since members
        // are destroyed only after this body. The layout catalogue is reset once the keyboard is
        // gone.
        delete keyboard;
        ui::KeyboardLayoutCatalogue::instance().reset();
    }
    ui::Control top{nullptr, 0};
    ui::MultiLayoutKeyboard* keyboard = nullptr;
};

KeyboardSkin& keyboardSkin()
{
    static KeyboardSkin instance;
    return instance;
}

void keyboardPaintOurs(benchmark::State& state)
{
    KeyboardSkin& s = keyboardSkin();
    // One canvas serves all iterations, so its allocation is not timed.
    os::Canvas canvas(os::format32, 480, 800);
    for (auto _ : state) {
        s.keyboard->paint(canvas);
        benchmark::DoNotOptimize(canvas.row(799)[0]);
    }
}

// A key picture at its natural size as a cairo surface (premultiplied).
cairo_surface_t* keyPicture(ImageCache& cache, NamedImage image)
{
    // The caller owns the returned surface and must destroy it.
    return benchcairo::skinPicture(cache, namedImage(image));
}

using benchcairo::drawNinePatch;
using benchcairo::utf8;

void keyboardPaintCairo(benchmark::State& state)
{
    KeyboardSkin& s = keyboardSkin();
    ui::MultiLayoutKeyboard& k = *s.keyboard;
    cairo_surface_t* characterKey = keyPicture(s.cache, NamedImage::np_kbrd_btn);
    cairo_surface_t* functionKey = keyPicture(s.cache, NamedImage::np_kbrd_func_btn);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, boldFontPath, 0, &face) != 0)
        std::abort();
    // The cairo face uses the FreeType face without copying it, so that face must stay open as
    // long as text is drawn.
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // What cairo needs to know of one key, gathered before the loop so that walking the layout and
    // converting labels to UTF-8 are not timed.
    struct Caption {
        gfx::Rect rect;
        bool character;
        std::string text;
    };
    std::vector<Caption> keys;
    for (uint32_t i = 0; i < k.currentLayout()->keyCount(); ++i) {
        const gfx::Rect r = k.keyRect(i);
        // Keys with an empty rectangle have nothing to draw.
        if (r.maxX <= r.minX || r.maxY <= r.minY)
            continue;
        const ui::KeyboardKey* key = k.key(i);
        // Icon keys get an empty text, which makes the loop draw their key picture but no caption
        // or icon.
        keys.push_back({r, key->kind() == ui::KeyKind::character,
                        key->displayStyle() == ui::KeyStyle::icon ? std::string() : utf8(key->label())});
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 800);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 0.8, 0.84, 0.88);
        // Only the keyboard's own strip is filled, from its top edge down to the bottom of the
        // screen.
        cairo_rectangle(cr, 0, 800 - k.height(), 480, k.height());
        cairo_fill(cr);
        cairo_set_font_face(cr, fontFace);
        for (const Caption& key : keys) {
            drawNinePatch(cr, key.character ? characterKey : functionKey, key.rect);
            if (key.text.empty())
                continue;
            // The size is set before measuring, because the extents depend on it.
            cairo_set_font_size(cr, key.character ? k.charFontSize() : k.textFontSize());
            cairo_text_extents_t extents;
            cairo_text_extents(cr, key.text.c_str(), &extents);
            // Subtracting the bearing centres the visible ink rather than the pen position. With a
            // key from 0 to 48, width 10 and bearing 1, x is 24 - 5 - 1 = 18, so the ink covers 19
            // to 29.
            const double x = (key.rect.minX + key.rect.maxX) / 2.0 - extents.width / 2 - extents.x_bearing;
            // y is the baseline. For a key from 0 to 60 and text 12 high it is 36, which centres
            // letters that stand on the baseline.
            const double y = (key.rect.minY + key.rect.maxY) / 2.0 + extents.height / 2;
            // The light copy goes one pixel lower and must come first, so that the dark caption
            // covers it and leaves only a highlight below.
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_move_to(cr, x, y + 1);
            cairo_show_text(cr, key.text.c_str());
            cairo_set_source_rgb(cr, 0.1, 0.12, 0.16);
            cairo_move_to(cr, x, y);
            cairo_show_text(cr, key.text.c_str());
        }
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels are read directly, as pending drawing might
        // otherwise not have reached them.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    cairo_surface_destroy(target);
    cairo_font_face_destroy(fontFace);
    cairo_surface_destroy(characterKey);
    cairo_surface_destroy(functionKey);
}

}  // namespace

BENCHMARK(keyboardPaintOurs)->Name("KeyboardPaint/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(keyboardPaintCairo)->Name("KeyboardPaint/cairo")->Unit(benchmark::kMicrosecond);
