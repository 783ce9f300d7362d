// The overlays of one 480 x 800 map frame with the built-in skin ("MapOverlays/ours"): the
// status bar with its clock, the top and bottom info bars, the manoeuvre panel (a finish
// flag), a three-lane strip with its approach bar, the speed gauge and the three route
// gauges, over a route read from a fixed source. Beside it ("MapOverlays/cairo") cairo
// draws the same skin pictures at the controls' rectangles (plates as nine patches, the
// lane and flag pictures at their natural size) and the same texts at the same font sizes
// with DejaVu Sans through cairo-ft. The ratio is time ours / time cairo.
#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "nav/LaneModel.h"
#include "os/io/FileSystem.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/StatusBar.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "tools/DevicePaths.h"
#include "ui/settings/Settings.h"

#include "BenchCairo.h"
#include "BenchSkin.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchcairo::drawNinePatch;
using benchcairo::skinPicture;
using benchcairo::utf8;

constexpr int32_t screenWidth = 480;
constexpr int32_t screenHeight = 800;
// Only the cairo side opens this file; BM_OverlaysCairo skips itself with an error when it cannot
// be read.
const char* const fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A route in progress: 25 minutes and 18.4 km left, 240 m to the finish flag.
class FixedSource : public NullMapOverlaySource {
public:
    // Every answer in this class is a constant, so each timed frame paints the same content and
    // the texts that describe() copies once stay equal to what the controls show.
    bool hasActiveRoute() override { return true; }
    uint32_t timeToDestination() override { return 1500; }
    uint32_t distanceToDestination() override { return 18400; }
    uint32_t distanceToManeuver() override { return 240; }
    bool maneuverItem(uint32_t index, ManeuverItem& item) override
    {
        // One item only: index 0 is filled in, and any higher index returns false with the
        // caller's item left untouched.
        if (index > 0)
            return false;
        // Clears whatever the caller's item held, so routePoint is the only field set away from
        // its default.
        item = ManeuverItem();
        item.routePoint = true;
        return true;
    }
    os::String nextManeuverStreet() override { return u"Linden Avenue"; }
    os::String nextPointName() override { return u"Market Square"; }
    os::String matchedRoadName() override { return u"Elm Street"; }
    float smoothedCourse() override { return 45; }
    os::DateTime currentTime() override { return os::DateTime(2026, 6, 1, 12, 0, 0, 0, true); }
    // 11:05 in UTC and 13:05 in local time, a fixed two-hour offset.
    os::DateTime clockNow(bool utc) override { return os::DateTime(2026, 6, 1, utc ? 11 : 13, 5, 0, 0, utc); }
    RoadWarningAlertSource* roadWarnings() override { return nullptr; }
    void openRouteMenu() override {}
    void openClockMenu() override {}
    void requestRedraw() override {}
};

// The lanes as the session builds them: left, straight on (the route), straight or right.
void feedLanes(LanesPanel& panel)
{
    LaneModel model;
    model.reset();
    // One inner list per lane, with its directions in degrees: negative is left, 0 straight on,
    // positive right.
    const std::vector<std::vector<float>> lanes{{-90}, {0}, {0, 90}};
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
        for (float angle : lanes[lane]) {
            // The offset keeps the key positive before it becomes unsigned: -90 gives 910, 0 gives
            // 1000 and 90 gives 1090. Equal angles share a key, so the straight directions of the
            // second and third lanes are both 1000, the key marked as on the route.
            const uint32_t key = uint32_t(int32_t(angle) + 1000);
            model.addConnection(lane, key, angle);
            if (angle == 0)
                model.markOnRoute(key);
        }
    // Comes after the loop, so that the connections and the route marks of all three lanes are in
    // the model by then.
    model.computeLanes(false);
    model.setApproach({{0, 0, 100}, {10, 0, 40}});
    // The position is the second point of the approach set just above, x 10 and y 0.
    model.updateDistance(gfx::Point{10, 0}, gfx::Point{10, 0});
    panel.setLanes(model);
}

int32_t fontSize(uint32_t number)
{
    // A missing font gives size 0, and the caption helper in describe() drops texts of that size,
    // so cairo then leaves the text out instead of failing.
    Font* font = overlayFont(number);
    return font ? int32_t(font->pixelSize()) : 0;
}

// What cairo draws: plates stretched as nine patches, pictures at their natural size and
// texts at a pen position and size.
struct Scene {
    struct Plate {
        ImageKey key;
        gfx::Rect rect;
    };
    struct Picture {
        ImageKey key;
        gfx::Point at;
    };
    struct Caption {
        // UTF-8, as cairo_show_text expects; x and y below are the left end of the baseline, not
        // the top corner of the text.
        std::string text;
        double x, y, size;
    };
    // Cairo draws all plates, then all pictures, then all captions. Within a list a later entry
    // covers an earlier one, so the order of the push_back calls in describe() matters.
    std::vector<Plate> plates;
    std::vector<Picture> pictures;
    std::vector<Caption> captions;
};

// Builds the controls once, places them from the screen's edges inwards, and records in scene what
// cairo has to draw for the same frame. Both benchmarks share the one instance from overlays().
// The controls must have their content and bounds before describe() runs, because it copies their
// rectangles, pictures and texts and is not called again.
struct Overlays : BenchSkin {
    Overlays()
        : BenchSkin("map-overlays")
    {
        SkinStyle::setVariant(true);
        // The folder the settings file lives in.
        std::filesystem::create_directories(folder + "/Applications/Data/" +
                                            tools::utf8Of(os::FileSystem::builtInApplicationId(0)) +
                                            "/Data/IsolatedStore");
        Settings::instance().LockOnRoad.set(1);
        status = std::make_unique<StatusBar>(nullptr, cache);
        clock = new StatusClock(nullptr, cache, Settings::instance(), source, nullptr);
        status->addItem(clock);
        // The height is passed as 0, and the bottom edge is read only after layout(); the top bar,
        // manoeuvre panel and lanes are all stacked from that edge.
        status->setBounds(gfx::Point{0, 0}, ui::ControlSize{screenWidth, 0});
        status->layout();
        const int32_t statusBottom = status->getRect().maxY;
        top = std::make_unique<TopInfoBar>(nullptr, cache, source);
        // Laid out before it gets its bounds, because those bounds use its height().
        top->layout();
        top->setBounds(gfx::Point{0, statusBottom}, ui::ControlSize{screenWidth, top->height()});
        const int32_t topBottom = top->getRect().maxY;
        maneuver = std::make_unique<ManeuverPanel>(nullptr, cache, Settings::instance(), source);
        maneuver->setBounds(gfx::Point{8, topBottom + 8}, ui::ControlSize{140, 150});
        lanes = std::make_unique<LanesPanel>(nullptr, cache);
        feedLanes(*lanes);
        // Asked for after feedLanes(), with the lanes already in the panel. The panel is then
        // centred: a width of 144 would put its left edge at (480 - 144) / 2 = 168.
        const ui::ControlSize laneSize = lanes->ownSize();
        lanes->setBounds(gfx::Point{(screenWidth - laneSize.width) / 2, topBottom + 8}, laneSize);
        bottom = std::make_unique<BottomInfoBar>(nullptr, cache, Settings::instance(), source);
        bottom->layout();
        // A bar that reports no height still gets 50 px. It then starts at y 750, gaugeTop is 800
        // - 50 - 96 = 654, and the 90 px gauges end at 744, 6 px above it.
        const int32_t bottomHeight = bottom->height() > 0 ? bottom->height() : 50;
        bottom->setBounds(gfx::Point{0, screenHeight - bottomHeight}, ui::ControlSize{screenWidth, bottomHeight});
        const int32_t gaugeTop = screenHeight - bottomHeight - 96;
        gauges.emplace_back(new TimeLeftGauge(nullptr, cache, Settings::instance(), source, 25));
        gauges.emplace_back(new DistanceGauge(nullptr, cache, Settings::instance(), source, 25));
        gauges.emplace_back(new ArrivalTimeGauge(nullptr, cache, Settings::instance(), source, 25));
        // Three gauges of 160 px, at x 0, 160 and 320, fill the 480 px width.
        for (size_t i = 0; i < gauges.size(); ++i)
            gauges[i]->setBounds(gfx::Point{int32_t(i) * 160, gaugeTop}, ui::ControlSize{160, 90});
        speed = std::make_unique<SpeedGauge>(nullptr, cache, source, nullptr);
        // Only the speed is flagged as valid in this fix. It is delivered before layout() and
        // before describe() reads the gauge's text.
        GpsFix fix(GpsFix::SpeedValid);
        fix.speed = 52;
        speed->positionChanged(fix);
        speed->setBounds(gfx::Point{8, gaugeTop - 72}, ui::ControlSize{130, 64});
        speed->layout();
        describe();
    }

    // Everything of one frame, as the map screen paints its overlays.
    void paint(os::Canvas& canvas)
    {
        status->paint(canvas);
        top->paint(canvas);
        maneuver->paint(canvas);
        lanes->paint(canvas);
        speed->paint(canvas);
        for (auto& gauge : gauges)
            gauge->paint(canvas);
        bottom->paint(canvas);
    }

    // The same pictures and texts for cairo, at the rectangles the controls were given.
    void describe()
    {
        // Turns a rectangle's top left corner into a pen position: 8 px in, and down by dy plus
        // the font size to reach the baseline. With minY 0, dy 2 and size 20 the baseline is at y
        // 22. Only minX and minY are read, so some callers pass 0 for the other two. Empty texts
        // add no entry.
        auto caption = [this](const os::String& text, const gfx::Rect& r, int32_t size, double dy) {
            if (!text.isEmpty() && size > 0)
                scene.captions.push_back({utf8(text), double(r.minX + 8), double(r.minY) + dy + size, double(size)});
        };
        scene.plates.push_back({namedImage(NamedImage::mb_status_bar), status->getRect()});
        scene.plates.push_back({namedImage(NamedImage::mb_clock_bg), clock->getRect()});
        caption(clock->caption(), clock->getRect(), fontSize(27), 2);
        // Reused for each control below; every text() or valueText() call must come before the
        // captions that use its result.
        os::String value, unit;
        top->text(value, unit);
        scene.plates.push_back({top->plate(), top->getRect()});
        caption(value, top->getRect(), fontSize(top->valueFont()), 4);
        scene.plates.push_back({maneuver->normalImage(), maneuver->getRect()});
        scene.pictures.push_back(
            {namedImage(NamedImage::rp_red), gfx::Point{maneuver->getRect().minX + 40, maneuver->getRect().minY + 30}});
        // Written out by hand to match distanceToManeuver() of FixedSource; change both together.
        caption(u"240 m", gfx::Rect{maneuver->getRect().minX, maneuver->getRect().maxY - 40, 0, 0},
                fontSize(ManeuverPanel::distanceFont), 0);
        int32_t x = lanes->getRect().minX;
        for (const ImageKey& key : lanes->laneImages()) {
            scene.pictures.push_back({key, gfx::Point{x, lanes->getRect().minY}});
            // Lane pictures stand side by side in steps of 48 px: 0, 48 and 96 from the panel's
            // left edge.
            x += 48;
        }
        // Keys of kind None name no picture and are left out, since BM_OverlaysCairo loads a
        // surface for every entry listed.
        for (const ImageKey& key : lanes->arrowImages())
            if (key.kind != ImageKey::Kind::None)
                scene.pictures.push_back({key, gfx::Point{lanes->getRect().minX, lanes->getRect().minY}});
        speed->text(value, unit);
        scene.plates.push_back({speed->background(), speed->getRect()});
        caption(value, speed->getRect(), fontSize(speed->valueFont()), 6);
        caption(unit, gfx::Rect{speed->getRect().minX + 70, speed->getRect().minY, 0, 0}, fontSize(speed->unitFont()), 6);
        for (auto& gauge : gauges) {
            const gfx::Rect r = gauge->getRect();
            scene.plates.push_back({gauge->titleImage(), r});
            // The value plate starts 30 px down and covers the lower part of the title plate, so
            // it has to be pushed second.
            scene.plates.push_back({gauge->normalImage(), gfx::Rect{r.minX, r.minY + 30, r.maxX, r.maxY}});
            caption(gauge->title(), r, fontSize(MapGauge::titleFont), 2);
            gauge->valueText(value, unit);
            // With the helper's own 8 px, the value starts 28 px and the unit 108 px from the
            // gauge's left edge.
            caption(value, gfx::Rect{r.minX + 20, r.minY + 30, 0, 0}, fontSize(gauge->valueFont()), 4);
            caption(unit, gfx::Rect{r.minX + 100, r.minY + 30, 0, 0}, fontSize(gauge->unitFont()), 4);
        }
        bottom->text(value, unit);
        scene.plates.push_back({bottom->plate(), bottom->getRect()});
        caption(value, bottom->getRect(), fontSize(bottom->valueFont()), 4);
    }

    // Declared ahead of the controls that are handed it, so it is destroyed after them.
    FixedSource source;
    std::unique_ptr<StatusBar> status;
    // Kept so that describe() can ask for its caption and rectangle; the status bar holds it as an
    // item, and this struct does not delete it.
    StatusClock* clock = nullptr;
    std::unique_ptr<TopInfoBar> top;
    std::unique_ptr<BottomInfoBar> bottom;
    std::unique_ptr<ManeuverPanel> maneuver;
    std::unique_ptr<LanesPanel> lanes;
    std::unique_ptr<SpeedGauge> speed;
    std::vector<std::unique_ptr<MapGauge>> gauges;
    Scene scene;
};

Overlays& overlays()
{
    // Built on the first call, by whichever benchmark runs first and before its timed loop, so the
    // setup is in neither measurement.
    static Overlays instance;
    return instance;
}

void BM_OverlaysOurs(benchmark::State& state)
{
    Overlays& o = overlays();
    os::Canvas canvas(os::Canvas::format32, screenWidth, screenHeight);
    canvas.fillRect(gfx::Rect{0, 0, screenWidth, screenHeight}, 0xFF8FA88Cu);
    // One untimed paint, so that work done only on first use stays out of the loop. The background
    // is filled just once, and each later frame is painted over the one before; the cairo side
    // does the same.
    o.paint(canvas);
    for (auto _ : state) {
        o.paint(canvas);
        benchmark::ClobberMemory();
    }
    // These count the entries of the cairo scene, not calls made by our controls: 12 plates, and
    // at most 15 captions, fewer when a text is empty or its font is missing.
    state.counters["plates"] = double(o.scene.plates.size());
    state.counters["pictures"] = double(o.scene.pictures.size());
    state.counters["captions"] = double(o.scene.captions.size());
}

void BM_OverlaysCairo(benchmark::State& state)
{
    Overlays& o = overlays();
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Loaded before timing starts. Entry i belongs to entry i of the scene's list, which draw()
    // relies on to pair a surface with its place.
    std::vector<cairo_surface_t*> plates, pictures;
    for (const Scene::Plate& p : o.scene.plates)
        plates.push_back(skinPicture(o.cache, p.key));
    for (const Scene::Picture& p : o.scene.pictures)
        pictures.push_back(skinPicture(o.cache, p.key));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screenWidth, screenHeight);
    cairo_t* cr = cairo_create(surface);
    // The same background as on our side: 0x8F / 255 is about 0.56, 0xA8 / 255 about 0.66 and 0x8C
    // / 255 about 0.55.
    cairo_set_source_rgb(cr, 0.56, 0.66, 0.55);
    cairo_paint(cr);
    auto draw = [&] {
        for (size_t i = 0; i < plates.size(); ++i)
            drawNinePatch(cr, plates[i], o.scene.plates[i].rect);
        for (size_t i = 0; i < pictures.size(); ++i) {
            // The offset places the picture's top left corner; outside the picture the source is
            // transparent, so painting the whole surface changes only the picture's own area.
            cairo_set_source_surface(cr, pictures[i], o.scene.pictures[i].at.x, o.scene.pictures[i].at.y);
            cairo_paint(cr);
        }
        cairo_set_font_face(cr, fontFace);
        for (const Scene::Caption& c : o.scene.captions) {
            cairo_set_font_size(cr, c.size);
            // A dark shadow one pixel down and right, then the text, as the gauges draw.
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, c.x + 1, c.y + 1);
            cairo_show_text(cr, c.text.c_str());
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_move_to(cr, c.x, c.y);
            cairo_show_text(cr, c.text.c_str());
        }
        // Finishes any pending drawing, so that its cost falls inside the timed iteration.
        cairo_surface_flush(surface);
    };
    // The untimed counterpart of the first paint in BM_OverlaysOurs; it also lets cairo fill its
    // glyph cache.
    draw();
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (cairo_surface_t* s : plates)
        cairo_surface_destroy(s);
    for (cairo_surface_t* s : pictures)
        cairo_surface_destroy(s);
    // The cairo face uses the FreeType face without owning it, so it is released first, then the
    // face, then the library.
    cairo_font_face_destroy(fontFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(BM_OverlaysOurs)->Name("MapOverlays/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlaysCairo)->Name("MapOverlays/cairo")->Unit(benchmark::kMicrosecond);
