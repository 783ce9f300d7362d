// The menus at 480 x 800 with the built-in skin: one frame of an open popup menu over the
// darkened copy of the screen below it ("PopupMenuFrame/ours"), and one page of the
// full-screen icon menu ("IconMenuPage/ours"), each beside cairo drawing the same pictures
// as nine patches at the same rectangles, the same icons and the same captions with the
// same DejaVu Sans face through cairo-ft ("PopupMenuFrame/cairo", "IconMenuPage/cairo").
// The ratio of each pair is time ours / time cairo.
#include "gfx/Canvas.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "support/ScreenHarness.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/MenuWindow.h"
#include "ui/menus/PopupMenu.h"
#include "ui/screen/Screen.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include "BenchCairo.h"
#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchcairo::corner;
using benchcairo::drawNinePatch;
using benchcairo::utf8;

constexpr int32_t screenWidth = 480;
constexpr int32_t screenHeight = 800;
const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The message that runs a measured body inside the modal loop of the window on top.
constexpr int32_t runMessage = 990;

// The screen below the popup: a client of rows in two colours, so that its darkened copy is
// a real picture.
class UnderScreen : public ui::Screen {
public:
    UnderScreen()
        : ui::Screen(os::String(u"Map"), false, false, false)
    {
    }
    void paint(os::Canvas& canvas) override
    {
        for (int32_t y = 0; y < canvas.height(); y += 40)
            canvas.fillRect(gfx::Rect{0, y, canvas.width(), std::min(y + 40, canvas.height())},
                            (y / 40) % 2 ? 0xFF5A8CC8u : 0xFFE8E0C8u);
    }
    void onMenuCommand(uint16_t, uint8_t& close) override { close = 1; }
};

// The main menu: a full-screen icon menu with Back and Exit in its title bar.
class MainMenu : public ui::MenuWindow {
public:
    MainMenu(ui::CommandTarget& target, ImageCache& cache)
        : ui::MenuWindow(&target, false)
    {
        auto* panel = new ui::IconMenuPanel(cache, os::String(u"Main menu"), true, nullptr, false, 255, 0, 0, 39, 40,
                                            4, 0);
        panel->backButton(0x102D);
        panel->mapOrExitButton(4137, true);
        const char16_t* captions[] = {u"Find", u"Route", u"Map", u"Settings", u"Tracks", u"Friends", u"Traffic",
                                      u"GPS", u"About"};
        for (uint32_t i = 0; i < 9; ++i)
            panel->addItem(os::String(captions[i]), namedImage(NamedImage::pm_ok), namedImage(NamedImage::pm_ok_p),
                           namedImage(NamedImage::pm_ok), uint16_t(0x1100 + i), 0);
        setPanel(panel);
    }
    bool closesAlone() const override { return false; }
};

struct MenuSkin : BenchSkin {
    MenuSkin()
        : BenchSkin("menus")
    {
        app = std::make_unique<ScreenTestApplication>(&cache);
        app->onMessageHook = [this](int32_t id, uintptr_t) -> int32_t {
            if (id != runMessage || !body)
                return 0;
            std::function<void(Window&)> run = std::move(body);
            body = nullptr;
            run(*app->topWindow());
            return 1;
        };
    }
    ~MenuSkin() { app.reset(); }

    // Runs what inside the modal loop of the window that window() opens, then closes it.
    void inside(Window& window, std::function<void(Window&)> what)
    {
        body = [what = std::move(what)](Window& top) {
            what(top);
            top.close(0);
        };
        app->postMessage(runMessage, 0);
        app->runModal(&window);
    }

    ScreenSizeBridge bridge{screenWidth, screenHeight};
    std::unique_ptr<ScreenTestApplication> app;
    std::function<void(Window&)> body;
};

MenuSkin& menuSkin()
{
    static MenuSkin instance;
    return instance;
}

// A popup of 20 actions opened over the screen below; measure runs with it on top.
void withPopup(const std::function<void(ui::PopupMenu&)>& measure)
{
    MenuSkin& s = menuSkin();
    UnderScreen under;
    s.inside(under, [&](Window&) {
        // The screen below has been drawn once, so the popup's copy of it is a picture.
        s.app->dispatcher().paint();
        ui::PopupMenu popup(under, os::String(u"Select action"), 0x3000, false);
        for (uint32_t i = 0; i < 20; ++i)
            popup.addItem(os::String::format(u"Action %u", i + 1), namedImage(NamedImage::pm_ok),
                          namedImage(NamedImage::pm_ok_p), namedImage(NamedImage::pm_ok), uint16_t(0x2000 + i), false);
        s.inside(popup, [&](Window&) { measure(popup); });
    });
}

void withMainMenu(const std::function<void(MainMenu&)>& measure)
{
    MenuSkin& s = menuSkin();
    UnderScreen under;
    MainMenu menu(under, s.cache);
    s.inside(menu, [&](Window&) { measure(menu); });
}

// What cairo draws: pictures stretched as nine patches, icons at their natural size and
// captions, in the order of the control tree.
struct CairoScene {
    struct Picture {
        cairo_surface_t* surface;
        gfx::Rect rect;
        bool stretched;
    };
    struct Caption {
        std::string text;
        gfx::Rect rect;
        double size;
    };
    std::vector<Picture> pictures;
    std::vector<Caption> captions;
    cairo_surface_t* background = nullptr;
    std::map<const ImageKey*, cairo_surface_t*> surfaces;

    ~CairoScene()
    {
        for (auto& [key, surface] : surfaces)
            cairo_surface_destroy(surface);
        if (background)
            cairo_surface_destroy(background);
    }
};

// A skin picture at its natural size, made once per scene.
cairo_surface_t* pictureOf(CairoScene& scene, ImageCache& cache, const ImageKey& key)
{
    auto found = scene.surfaces.find(&key);
    if (found != scene.surfaces.end())
        return found->second;
    cairo_surface_t* surface = benchcairo::skinPicture(cache, key);
    scene.surfaces[&key] = surface;
    return surface;
}

gfx::Rect rectOf(const ui::Control& control)
{
    const gfx::Point o = control.origin();
    return gfx::Rect{o.x, o.y, o.x + control.width(), o.y + control.height()};
}

// Collects what the visible controls under control draw.
void collect(CairoScene& scene, ImageCache& cache, const ui::Control& control)
{
    if (control.isHidden() || control.width() <= 0 || control.height() <= 0)
        return;
    const gfx::Rect r = rectOf(control);
    if (auto* panel = dynamic_cast<const ui::ImagePanel*>(&control)) {
        scene.pictures.push_back({pictureOf(scene, cache, panel->stretchedKey()), r, true});
    } else if (auto* button = dynamic_cast<const ui::Button*>(&control)) {
        scene.pictures.push_back({pictureOf(scene, cache, button->normalImage()), r, true});
        if (auto* iconButton = dynamic_cast<const ui::IconButton*>(&control)) {
            if (const ImageKey* icon = iconButton->iconForState(0)) {
                cairo_surface_t* surface = pictureOf(scene, cache, *icon);
                const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
                const int x = r.minX + corner, y = (r.minY + r.maxY - h) / 2;
                scene.pictures.push_back({surface, gfx::Rect{x, y, x + w, y + h}, false});
            }
        }
        if (!button->caption().isEmpty())
            scene.captions.push_back({utf8(button->caption()), r, 20});
    } else if (auto* label = dynamic_cast<const ui::Label*>(&control)) {
        if (!label->text().isEmpty())
            scene.captions.push_back({utf8(label->text()), r, 22});
    }
    for (uint32_t i = 0; i < control.childCount(); ++i)
        collect(scene, cache, *control.child(i));
}

// Draws the scene as many times as the state asks, on a surface of the screen's size.
void drawWithCairo(benchmark::State& state, const CairoScene& scene, uint32_t fill)
{
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0)
        std::abort();
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screenWidth, screenHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        if (scene.background) {
            cairo_set_source_surface(cr, scene.background, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        } else {
            cairo_set_source_rgb(cr, ((fill >> 16) & 0xFF) / 255.0, ((fill >> 8) & 0xFF) / 255.0, (fill & 0xFF) / 255.0);
            cairo_paint(cr);
        }
        for (const CairoScene::Picture& picture : scene.pictures) {
            if (picture.stretched) {
                drawNinePatch(cr, picture.surface, picture.rect);
            } else {
                cairo_set_source_surface(cr, picture.surface, picture.rect.minX, picture.rect.minY);
                cairo_paint(cr);
            }
        }
        cairo_set_font_face(cr, fontFace);
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (const CairoScene::Caption& caption : scene.captions) {
            cairo_set_font_size(cr, caption.size);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, caption.text.c_str(), &extents);
            cairo_move_to(cr, (caption.rect.minX + caption.rect.maxX) / 2.0 - extents.width / 2 - extents.x_bearing,
                          (caption.rect.minY + caption.rect.maxY) / 2.0 + extents.height / 2);
            cairo_show_text(cr, caption.text.c_str());
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    cairo_surface_destroy(target);
    cairo_font_face_destroy(fontFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void popupMenuFrameOurs(benchmark::State& state)
{
    withPopup([&](ui::PopupMenu& popup) {
        if (!popup.snapshot())
            std::abort();
        os::Canvas canvas(os::format32, screenWidth, screenHeight);
        for (auto _ : state) {
            popup.paint(canvas);
            benchmark::DoNotOptimize(canvas.row(screenHeight - 1)[0]);
        }
    });
}

void popupMenuFrameCairo(benchmark::State& state)
{
    withPopup([&](ui::PopupMenu& popup) {
        if (!popup.snapshot())
            std::abort();
        CairoScene scene;
        scene.background = benchcairo::surfaceOf(*popup.snapshot(), true);
        collect(scene, menuSkin().cache, popup.panel());
        state.counters["pictures"] = double(scene.pictures.size());
        state.counters["captions"] = double(scene.captions.size());
        drawWithCairo(state, scene, 0);
    });
}

void iconMenuPageOurs(benchmark::State& state)
{
    withMainMenu([&](MainMenu& menu) {
        os::Canvas canvas(os::format32, screenWidth, screenHeight);
        for (auto _ : state) {
            menu.paint(canvas);
            benchmark::DoNotOptimize(canvas.row(screenHeight - 1)[0]);
        }
    });
}

void iconMenuPageCairo(benchmark::State& state)
{
    withMainMenu([&](MainMenu& menu) {
        CairoScene scene;
        collect(scene, menuSkin().cache, menu.panel());
        state.counters["pictures"] = double(scene.pictures.size());
        state.counters["captions"] = double(scene.captions.size());
        drawWithCairo(state, scene, 0xFF202020u);
    });
}

}  // namespace

BENCHMARK(popupMenuFrameOurs)->Name("PopupMenuFrame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(popupMenuFrameCairo)->Name("PopupMenuFrame/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK(iconMenuPageOurs)->Name("IconMenuPage/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(iconMenuPageCairo)->Name("IconMenuPage/cairo")->Unit(benchmark::kMicrosecond);
