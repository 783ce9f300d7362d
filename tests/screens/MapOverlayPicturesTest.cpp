// Each overlay drawn alone on a 480 x 800 page with a small skin of pictures made by
// ImageMagick, against the page Pillow composes from the same pictures at the control's
// rectangles, with the nine-patch stretch done by the peer's own code. Text boxes are
// left out of the picture comparison.

#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "support/NullMapCommands.h"
#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "gps/ValueFormat.h"
#include "host/Frame.h"
#include "nav/LaneImages.h"
#include "nav/LaneModel.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapControl.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapButtonHost.h"
#include "support/NullMapButtonServices.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "screens/map/RoutePanel.h"
#include "screens/routes/RouteStrip.h"
#include "render/style/StyleLookups.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/StatusBar.h"
#include "screens/map/WarningSignPanel.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "support/CanvasFrame.h"
#include "support/ScreenHarness.h"
#include "support/TempPath.h"
#include "support/Text.h"
#include "ui/ProgressBarDrawing.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/ImageControls.h"
#include "support/MapScreenTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <fstream>
#include <string>
#include <vector>

namespace mapoverlaypictures {

const char* const peerScript = KESTRUN_SOURCE_DIR "/tests/screens/peers/overlay_pictures.py";

// The pictures the peer makes, as the skin holds them.
const char* const skinPictures[] = {
    "mb_zoom_in", "mb_zoom_in_p", "cm_onmap", "mb_time_left_gauge", "mb_time_left_gauge_title", "np_top_info_bar",
    "np_top_info_bar_edged", "mb_lanes_bg_left", "mb_lanes_bg_center", "mb_lanes_bg_right", "mb_lanes_left",
    "mb_lanes_straight", "mb_lanes_straightright", "mb_lanes_straight_ourstraight",
    "mb_lanes_straightright_ourstraight", "mb_lanes_progress_bg", "mb_lanes_progress", "mb_distance_gauge",
    "mb_distance_gauge_title", "mb_arrival_time_gauge", "mb_arrival_time_gauge_title", "mb_speed_gauge",
    "n_warn_default", "warn_distance", "ds_warning", "mb_maneuver_gauge", "mb_maneuver_gauge_p", "rp_red",
    "rp_yellow", "mb_status_bar", "mb_clock_bg", "mb_event", "mb_event_onmap", "np_progress_line",
    "np_progress_load", "mb_route_bg", "mb_route_end", "mb_route_point", "mb_route_arrow", "mb_route_gray_route"};

// The road warning that is current: the peer's sign, its kind picture and a distance.
class Alerts : public RoadWarningAlertSource {
public:
    bool current = true;
    bool kind = true;
    bool hasDistance = true;
    int32_t distance = 0;
    bool hasCurrent() override { return current; }
    bool currentSignImage(ImageKey& key) override
    {
        if (current)
            key = namedImage(NamedImage::n_warn_default);
        return current;
    }
    bool currentOverlayImage(ImageKey& key) override
    {
        if (current && kind)
            key = namedImage(NamedImage::ds_warning);
        return current && kind;
    }
    bool currentDistance(int32_t& metres) override
    {
        metres = distance;
        return current && hasDistance;
    }
    bool isCurrentSoundMuted() override { return false; }
};

class StreetSource : public NullMapOverlaySource {
public:
    bool route = false;
    os::String street;
    uint32_t seconds = 0;
    uint32_t metres = 0;
    uint32_t toManeuver = 0;
    std::vector<ManeuverItem> items;
    Alerts alerts;
    bool hasActiveRoute() override { return route; }
    os::String nextManeuverStreet() override { return street; }
    uint32_t timeToDestination() override { return seconds; }
    uint32_t distanceToDestination() override { return metres; }
    uint32_t distanceToManeuver() override { return toManeuver; }
    bool maneuverItem(uint32_t index, ManeuverItem& item) override
    {
        if (index >= items.size())
            return false;
        item = items[index];
        return true;
    }
    os::DateTime currentTime() override { return os::DateTime(2026, 6, 1, 12, 0, 0, 0, true); }
    os::DateTime clockNow(bool utc) override { return os::DateTime(2026, 6, 1, 13, 5, 0, 0, utc); }
    RoadWarningAlertSource* roadWarnings() override { return &alerts; }
};

// The built-in skin with the overlay pictures replaced by the peer's, and a fresh
// settings file.
class MapOverlayPicturesTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
        const std::string settings = root.data("Software/Brask/Kestrun Navigator/");
        root.makeFolder(settings);
        root.writeFile(settings + "settings.001.ini", "");
        Settings::initialize();
        BuiltInSkinFixture::SetUp();
        ASSERT_TRUE(s_madeFailure.empty()) << s_madeFailure;
        folder = root.native("overlay");
        std::filesystem::copy(made() + "/overlay", folder, std::filesystem::copy_options::recursive);
        // Renamed over the loaded package, as zip replaces it.
        std::filesystem::copy_file(made() + "/Kestrun.qs2", root.native("Kestrun.qs2.new"));
        std::filesystem::rename(root.native("Kestrun.qs2.new"), root.native("Kestrun.qs2"));
        delete package;
        package = new SkinPackage(&cache);
        // The lane pictures are found by their names, as the application sets it up.
        package->setLaneImageNaming(&laneNames);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
    }
    void TearDown() override
    {
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    // The peer's pictures and the built-in package with them in place of the overlay
    // pictures: the same for every test, so made once in a folder of this process and
    // copied into each test's root.
    static std::string made() { return processTempPath("overlay-pictures"); }
    static void SetUpTestSuite()
    {
        std::filesystem::remove_all(made());
        const std::string folder = made() + "/overlay";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, made() + "/Kestrun.qs2");
        const std::string make = python("make '" + folder + "/480x800x254'");
        std::string names;
        for (const char* name : skinPictures)
            names += " 480x800x254/" + std::string(name) + ".png";
        const std::string zip = "cd '" + folder + "' && zip -0 -X -q '" + made() + "/Kestrun.qs2'" + names;
        if (std::system(make.c_str()) != 0)
            s_madeFailure = "failed: " + make;
        else if (std::system(zip.c_str()) != 0)
            s_madeFailure = "failed: " + zip;
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(made());
        s_madeFailure.clear();
    }
    // Empty when the suite's pictures and package were made, else what failed.
    static inline std::string s_madeFailure;

    static std::string python(const std::string& arguments)
    {
        return std::string(KESTRUN_PEER_PYTHON) + " '" + peerScript + "' " + arguments;
    }
    static std::string rect(const gfx::Rect& r)
    {
        return std::to_string(r.minX) + " " + std::to_string(r.minY) + " " + std::to_string(r.maxX) + " " +
               std::to_string(r.maxY);
    }
    // A picture line of the plan.
    static std::string picture(const char* name, const gfx::Rect& r)
    {
        return "picture " + std::string(name) + " " + rect(r) + "\n";
    }
    // The content box of the picture drawn in the rectangle, as a text line of the plan.
    std::string textBox(NamedImage image, const gfx::Rect& r) { return "text " + rect(contentBox(image, r)) + "\n"; }
    // Whether the page differs from the plan's page in no pixel outside the text boxes.
    void expectPage(const os::Canvas& page, const std::string& plan, const std::string& name)
    {
        std::string error;
        const std::string raw = root.native(name + ".raw");
        const std::string planPath = root.native(name + ".plan");
        ASSERT_TRUE(host::writeRawFrame(raw, canvasFrame(page), error)) << error;
        std::ofstream(planPath) << plan;
        const std::string command = python("check '" + folder + "/480x800x254' '" + raw + "' '" + planPath + "'");
        EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << plan;
    }

    // The content box of the picture drawn in the rectangle.
    gfx::Rect contentBox(NamedImage image, const gfx::Rect& r)
    {
        SkinBox box;
        imageKeyBox(cache, box, namedImage(image), ImageSize{r.maxX - r.minX, r.maxY - r.minY});
        gfx::Rect content = r;
        box.applyPadding(content, 0);
        return content;
    }
    // Whether the ink of the text in the search rectangle lies within one pixel of cairo's ink of the
    // same text in DejaVu Sans of the font's size, centred in the box both ways as the text
    // painter centres it: the pen at the middle less half the measured width, the baseline
    // at the middle plus half the capital height.
    void expectCentredText(const os::Canvas& page, const std::string& plan, const std::string& name,
                           const gfx::Rect& search, const gfx::Rect& box, const os::String& text, Font* font)
    {
        ASSERT_TRUE(font);
        const int64_t width = font->measureText(text.c_str(), text.length(), true).width;
        expectTextAt(page, plan, name, search, text, font, (int64_t(box.minX) + box.maxX - width) / 2,
                     (int64_t(box.minY) + box.maxY + font->capHeight()) / 2);
    }
    // The same with the pen at (x, baseline).
    void expectTextAt(const os::Canvas& page, const std::string& plan, const std::string& name,
                      const gfx::Rect& search, const os::String& text, Font* font, int64_t x, int64_t baseline)
    {
        ASSERT_TRUE(font);
        std::string error;
        const std::string raw = root.native(name + "-text.raw");
        const std::string planPath = root.native(name + "-text.plan");
        ASSERT_TRUE(host::writeRawFrame(raw, canvasFrame(page), error)) << error;
        std::ofstream(planPath) << plan;
        const std::string command = python("text '" + folder + "/480x800x254' '" + raw + "' '" + planPath + "' " +
                                           rect(search) + " '" + utf8(text) + "' " +
                                           (font->isBold() ? "bold " : "plain ") + std::to_string(font->pixelSize()) +
                                           " " + std::to_string(x) + " " + std::to_string(baseline));
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The value and its unit that drawGaugeValue puts in the box, each against cairo at the
    // pen the layout gives: the value left of the unit's column, the unit in it.
    void expectGaugeValue(const os::Canvas& page, const std::string& plan, const std::string& name,
                          const gfx::Rect& box, const os::String& value, const os::String& unit, uint32_t valueFont,
                          uint32_t unitFont, bool keepUnitWhole)
    {
        Font* v = overlayFont(valueFont);
        Font* u = overlayFont(unitFont);
        ASSERT_TRUE(v && u);
        const GaugeValueLayout layout = layOutGaugeValue(box, value, unit, v, u, false, keepUnitWhole);
        ASSERT_FALSE(layout.split);
        const int32_t valueEnd = layout.upper.isEmpty() ? box.maxX : layout.upperX;
        expectTextAt(page, plan, name + "-value", gfx::Rect{box.minX, box.minY, valueEnd, box.maxY}, layout.value, v,
                     layout.valueX, layout.valueBaseline);
        if (!layout.upper.isEmpty())
            expectTextAt(page, plan, name + "-unit", gfx::Rect{layout.upperX, box.minY, box.maxX, box.maxY},
                         layout.upper, u, layout.upperX, layout.upperBaseline);
    }

    LaneImageNames laneNames;
    std::string folder;
    StreetSource source;
};

// A 480 x 800 page of the colour the peer starts from.
class Page : public os::Canvas {
public:
    Page()
        : Canvas(os::Canvas::format32, 480, 800)
    {
        fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF102030u);
    }
};

TEST_F(MapOverlayPicturesTest, AMapButtonDrawsItsPictureAtItsNaturalSize)
{
    MapButton button(nullptr, cache, Settings::instance(), namedImage(NamedImage::mb_zoom_in), namedImage(NamedImage::mb_zoom_in_p),
                     ImageKey(), os::String(), 0, 22);
    // The button takes the size of the picture it draws: the body within the border.
    EXPECT_EQ(button.size(), (ui::ControlSize{42, 32}));
    {
        // Also once it is attached to a parent (which owns it then).
        ui::Control parent(nullptr, 0);
        auto* attached = new MapButton(nullptr, cache, Settings::instance(), namedImage(NamedImage::mb_zoom_in),
                                       namedImage(NamedImage::mb_zoom_in_p), ImageKey(), os::String(), 0, 22);
        ui::Control::addChild(&parent, attached);
        EXPECT_EQ(attached->size(), (ui::ControlSize{42, 32}));
    }
    button.setBounds(gfx::Point{100, 200}, ui::ControlSize{42, 32});
    Page page;
    button.paint(page);
    expectPage(page, picture("mb_zoom_in", button.getRect()), "button");
    // A rectangle larger than a picture without stretch markers: still its natural size.
    button.setBounds(gfx::Point{300, 500}, ui::ControlSize{120, 90});
    Page large;
    button.paint(large);
    expectPage(large, picture("mb_zoom_in", gfx::Rect{300, 500, 342, 532}), "button-large");
}

TEST_F(MapOverlayPicturesTest, ACaptionedButtonStretchesItsPlateAndWritesOnlyInsideTheContentBox)
{
    for (const ui::ControlSize size : {ui::ControlSize{200, 80}, ui::ControlSize{90, 60}, ui::ControlSize{480, 44}}) {
        SCOPED_TRACE(size.width);
        MapButton button(nullptr, cache, Settings::instance(), namedImage(NamedImage::cm_onmap), namedImage(NamedImage::cm_onmap),
                         ImageKey(), u"Cursor", 0, 22);
        button.setAlignment(ui::Align::FillBoth);
        button.setBounds(gfx::Point{0, 300}, size);
        Page page;
        button.paint(page);
        const gfx::Rect r = button.getRect();
        EXPECT_EQ(r.maxX - r.minX, size.width);
        expectPage(page, picture("cm_onmap", r) + textBox(NamedImage::cm_onmap, r),
                   "caption" + std::to_string(size.width));
    }
}

// The three route gauges share their shapes; each has its own pictures and value.
struct GaugeKind {
    const char* title;
    const char* plate;
    NamedImage titleImage;
    NamedImage plateImage;
};

std::unique_ptr<RouteGauge> makeGauge(int kind, ImageCache& cache, MapOverlaySource& source)
{
    if (kind == 0)
        return std::make_unique<TimeLeftGauge>(nullptr, cache, Settings::instance(), source, 25);
    if (kind == 1)
        return std::make_unique<DistanceGauge>(nullptr, cache, Settings::instance(), source, 25);
    return std::make_unique<ArrivalTimeGauge>(nullptr, cache, Settings::instance(), source, 25);
}

TEST_F(MapOverlayPicturesTest, AGaugeLaysItsTitleStripOverItsValuePlate)
{
    const GaugeKind kinds[] = {
        {"mb_time_left_gauge_title", "mb_time_left_gauge", NamedImage::mb_time_left_gauge_title,
         NamedImage::mb_time_left_gauge},
        {"mb_distance_gauge_title", "mb_distance_gauge", NamedImage::mb_distance_gauge_title,
         NamedImage::mb_distance_gauge},
        {"mb_arrival_time_gauge_title", "mb_arrival_time_gauge", NamedImage::mb_arrival_time_gauge_title,
         NamedImage::mb_arrival_time_gauge}};
    source.seconds = 1200;
    source.metres = 1009;
    for (int kind = 0; kind < 3; ++kind)
        for (const bool route : {false, true}) {
            SCOPED_TRACE(kinds[kind].plate + std::string(route ? " with a route" : ""));
            const std::string name = std::string(kinds[kind].plate) + (route ? "-route" : "");
            source.route = route;
            std::unique_ptr<RouteGauge> gauge = makeGauge(kind, cache, source);
            gauge->setBounds(gfx::Point{40, 60}, ui::ControlSize{160, 10});
            // The title strip is 24 pixels high and the plate 18: together the least height.
            EXPECT_EQ(gauge->height(), 42);
            gauge->setBounds(gfx::Point{40, 60}, ui::ControlSize{160, 70});
            Page page;
            gauge->paint(page);
            const gfx::Rect r = gauge->getRect();
            // The strip keeps its natural height at the top, the plate fills the rest.
            const gfx::Rect title{r.minX, r.minY, r.maxX, r.minY + 24};
            const gfx::Rect plate{r.minX, r.minY + 24, r.maxX, r.maxY};
            const std::string pictures = picture(kinds[kind].title, r) + picture(kinds[kind].plate, plate);
            expectPage(page,
                       pictures + textBox(kinds[kind].titleImage, title) + textBox(kinds[kind].plateImage, plate),
                       name);
            // The title is centred in the strip's content box at the gauge's size.
            expectCentredText(page, pictures, name, title, contentBox(kinds[kind].titleImage, r), gauge->title(),
                              overlayFont(MapGauge::titleFont));
            os::String value;
            os::String unit;
            gauge->valueText(value, unit);
            EXPECT_EQ(value.isEmpty(), !route);
            if (route)
                expectGaugeValue(page, pictures, name, gfx::Rect{r.minX + 3, r.minY + 27, r.maxX - 3, r.maxY - 3},
                                 value, unit, 25, 26, false);
        }
}

TEST_F(MapOverlayPicturesTest, TheTopBarCentresItsEdgedPlateOrSpansTheBarWithTheWidePicture)
{
    source.route = true;
    struct Case {
        std::u16string street;
        bool wide;
    };
    for (const Case& c : {Case{u"Elm", false}, Case{u"Long Meadow Road", false}, Case{std::u16string(60, u'W'), true}}) {
        SCOPED_TRACE(utf8(os::String(c.street.c_str())));
        source.street = os::String(c.street.c_str());
        TopInfoBar bar(nullptr, cache, source);
        bar.layout();
        bar.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 42});
        Page page;
        bar.paint(page);
        const gfx::Rect plate = bar.touchRect();
        ASSERT_GT(plate.maxX, plate.minX);
        if (c.wide) {
            EXPECT_EQ(plate.minX, 0);
            EXPECT_EQ(plate.maxX, 480);
        } else {
            EXPECT_LT(plate.maxX - plate.minX, 480);
            EXPECT_LE(std::abs((plate.minX - 0) - (480 - plate.maxX)), 1);
        }
        expectPage(page,
                   picture(c.wide ? "np_top_info_bar" : "np_top_info_bar_edged", plate) +
                       textBox(NamedImage::np_top_info_bar, bar.getRect()),
                   "top" + std::to_string(c.street.size()));
        if (c.wide)
            continue;
        // The street is centred in the wide picture's content box over the whole bar, which
        // puts it on the centred plate.
        Font* font = overlayFont(bar.valueFont());
        ASSERT_TRUE(font);
        const gfx::Rect area = contentBox(NamedImage::np_top_info_bar, bar.getRect());
        const gfx::Rect box = area;
        const int32_t inkCentre = (box.minX + box.maxX) / 2;
        EXPECT_GT(inkCentre, plate.minX);
        EXPECT_LT(inkCentre, plate.maxX);
        expectCentredText(page, picture("np_top_info_bar_edged", plate), "top" + std::to_string(c.street.size()), area, box,
                          source.street, font);
    }
}

// Three lanes (left, straight, straight or right) with the route going straight on, and
// an approach of 200 m of which 50 m are left.
void feedThreeLanes(LanesPanel& panel)
{
    LaneModel model;
    model.reset();
    const std::vector<std::vector<float>> lanes{{-90}, {0}, {0, 90}};
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
        for (float angle : lanes[lane]) {
            const uint32_t key = uint32_t(int32_t(angle) + 1000);
            model.addConnection(lane, key, angle);
            if (angle == 0)
                model.markOnRoute(key);
        }
    model.computeLanes(false);
    model.setApproach({{0, 0, 200}, {10, 0, 50}});
    model.updateDistance(gfx::Point{10, 0}, gfx::Point{10, 0});
    panel.setLanes(model);
}

TEST_F(MapOverlayPicturesTest, TheLanesPanelLaysItsTilesArrowsAndApproachBarInARow)
{
    LanesPanel panel(nullptr, cache);
    feedThreeLanes(panel);
    panel.setBounds(gfx::Point{20, 30}, ui::ControlSize{1, 1});
    EXPECT_EQ(panel.width(), 90);
    Page page;
    panel.paint(page);
    const gfx::Rect r = panel.getRect();
    std::string plan;
    const auto tile = [&](const char* name, int32_t x) {
        plan += "tile " + std::string(name) + " " + std::to_string(x) + " " + std::to_string(r.minY) + "\n";
    };
    tile("mb_lanes_bg_left", 20);
    tile("mb_lanes_bg_center", 50);
    tile("mb_lanes_bg_right", 80);
    tile("mb_lanes_left", 20);
    tile("mb_lanes_straight", 50);
    tile("mb_lanes_straight_ourstraight", 50);
    tile("mb_lanes_straightright", 80);
    tile("mb_lanes_straightright_ourstraight", 80);
    // The approach bar along the bottom at its natural height, filled by the progress.
    const gfx::Rect bar{r.minX, r.maxY - 8, r.maxX, r.maxY};
    gfx::Rect fill = contentBox(NamedImage::mb_lanes_progress_bg, bar);
    EXPECT_FLOAT_EQ(panel.progress(), 75.0f);
    fill.maxX = fill.minX + LanesPanel::filledWidth(fill.maxX - fill.minX, panel.progress());
    expectPage(page, plan + picture("mb_lanes_progress_bg", bar) + picture("mb_lanes_progress", fill), "lanes");
}

TEST_F(MapOverlayPicturesTest, TheSpeedGaugeWritesItsWholeUnitOnItsPlate)
{
    SpeedGauge gauge(nullptr, cache, source, nullptr);
    GpsFix fix(GpsFix::SpeedValid);
    fix.speed = 50;
    gauge.positionChanged(fix);
    gauge.layout();
    gauge.setBounds(gfx::Point{100, 400}, ui::ControlSize{96, 40});
    Page page;
    gauge.paint(page);
    const gfx::Rect r = gauge.getRect();
    EXPECT_EQ(r.maxX - r.minX, 96);
    EXPECT_EQ(r.maxY - r.minY, 40);
    const gfx::Rect content{r.minX + 4, r.minY + 4, r.maxX - 4, r.maxY - 4};
    expectPage(page, picture("mb_speed_gauge", r) + "text " + rect(content) + "\n", "speed");
    os::String value;
    os::String unit;
    gauge.text(value, unit);
    EXPECT_EQ(utf8(unit), "km/h");
    expectGaugeValue(page, picture("mb_speed_gauge", r), "speed", content, value, unit, SpeedGauge::speedValueFont,
                     SpeedGauge::speedUnitFont, true);
}

TEST_F(MapOverlayPicturesTest, TheWarningSignCarriesItsDistancePlateAndKindPicture)
{
    struct Case {
        int32_t metres;
        bool distance;
        bool kind;
        const char* shown;
    };
    // 149 m shows as 100 m, 49 m as 0 m; a speed-limit alert has neither plate nor kind.
    for (const Case& c : {Case{149, true, true, "100"}, Case{49, true, false, "0"}, Case{0, false, false, ""}}) {
        SCOPED_TRACE(c.metres);
        source.alerts.distance = c.metres;
        source.alerts.hasDistance = c.distance;
        source.alerts.kind = c.kind;
        WarningSignPanel panel(nullptr, cache, Settings::instance(), source);
        panel.setBounds(gfx::Point{60, 100}, ui::ControlSize{1, 1});
        // The sign's least size (71 x 40) over the plate's least height (28).
        const gfx::Rect r = panel.getRect();
        ASSERT_EQ(r, (gfx::Rect{60, 100, 131, 168}));
        Page page;
        panel.paint(page);
        std::string plan = picture("n_warn_default", r);
        const std::string pictures = plan;
        std::string kind;
        // The kind picture at its natural size, centred in the sign's second content run
        // (insets 4, 18, 4, 4 of its 71 x 40).
        if (c.kind)
            kind = picture("ds_warning", gfx::Rect{60 + 28, 100 + 20, 60 + 42, 100 + 34});
        if (!c.distance) {
            expectPage(page, plan + kind, "warn-limit");
            continue;
        }
        os::String number;
        os::String unit;
        formatDistanceCoarseParts(float(WarningSignPanel::shownDistance(c.metres)), source.unitOptions(), number,
                                  unit);
        EXPECT_EQ(utf8(number), c.shown);
        Font* valueFont = overlayFont(WarningSignPanel::distanceFont);
        Font* unitFont = overlayFont(WarningSignPanel::distanceUnitFont);
        ASSERT_TRUE(valueFont && unitFont);
        // The plate: at least its picture's 40 pixels, centred under the sign, one pixel
        // wider when the difference is odd.
        int32_t w = std::max(40, valueFont->measureGlyphs(number.c_str(), number.length()).width +
                                     unitFont->measureGlyphs(unit.c_str(), unit.length()).width + 2 * overlayLogPixel() +
                                     6);
        if ((71 - w) > 0 && (71 - w) % 2 == 1)
            ++w;
        const gfx::Rect plate{60 + (71 - w) / 2, 140, 60 + (71 - w) / 2 + w, 168};
        const gfx::Rect content{plate.minX + 3, plate.minY + 3, plate.maxX - 3, plate.maxY - 3};
        const std::string name = "warn" + std::to_string(c.metres);
        expectPage(page, plan + kind + picture("warn_distance", plate) + "text " + rect(content) + "\n", name);
        expectGaugeValue(page, pictures + kind + picture("warn_distance", plate), name, content, number, unit,
                         WarningSignPanel::distanceFont, WarningSignPanel::distanceUnitFont, false);
    }
    // No warning: nothing at all, at the default sign's size.
    source.alerts.current = false;
    WarningSignPanel panel(nullptr, cache, Settings::instance(), source);
    panel.setBounds(gfx::Point{60, 100}, ui::ControlSize{300, 300});
    EXPECT_EQ(panel.getRect(), (gfx::Rect{60, 100, 131, 168}));
    Page page;
    panel.paint(page);
    expectPage(page, "", "warn-none");
}

TEST_F(MapOverlayPicturesTest, TheManeuverPanelCentresTheRoutePointFlagOverItsDistance)
{
    ManeuverItem straight;
    straight.hasManeuver = true;
    straight.maneuverCode = 0;
    ManeuverItem finish;
    finish.routePoint = true;
    finish.remainingDistance = 0;
    ManeuverItem via;
    via.routePoint = true;
    via.remainingDistance = 2500;
    struct Case {
        bool route;
        std::vector<ManeuverItem> items;
        const char* flag;
    };
    source.toManeuver = 1009;
    for (const Case& c : {Case{false, {finish}, nullptr}, Case{true, {straight, finish}, "rp_red"},
                          Case{true, {straight, via, finish}, "rp_yellow"}, Case{true, {straight}, nullptr}}) {
        SCOPED_TRACE(c.flag ? c.flag : "no flag");
        source.route = c.route;
        source.items = c.items;
        ManeuverPanel panel(nullptr, cache, Settings::instance(), source);
        // Whatever the parent offers, the plate's least size.
        panel.setBounds(gfx::Point{200, 300}, ui::ControlSize{10, 400});
        const gfx::Rect r = panel.getRect();
        ASSERT_EQ(r, (gfx::Rect{200, 300, 300, 390}));
        Page page;
        panel.paint(page);
        std::string plan = picture("mb_maneuver_gauge", r);
        const std::string name = std::string("maneuver-") + (c.flag ? c.flag : c.route ? "straight" : "none");
        if (!c.route || !c.flag) {
            // Without a route the plate alone; with only straight-on items neither flag
            // nor distance.
            expectPage(page, plan, name);
            continue;
        }
        // The picture frame: the second content run (insets 4, 4, 4, 34) less one logical
        // pixel at the top and two at the sides, down to one distance line above the bottom.
        Font* numberFont = overlayFont(ManeuverPanel::distanceFont);
        ASSERT_TRUE(numberFont);
        const int32_t u = overlayLogPixel();
        const int32_t x = 204 + 2 * u;
        const int32_t y = 304 + u;
        const int32_t frameWidth = (296 - 2 * u) - x;
        const int32_t frameHeight = 390 - numberFont->lineHeight() - y;
        plan += "tile " + std::string(c.flag) + " " + std::to_string(x + (frameWidth - 20) / 2) + " " +
                std::to_string(y + (frameHeight - 24) / 2) + "\n";
        // The distance, 1,009 m to the nearest 20, in the first run (insets 4, 60, 4, 4).
        const gfx::Rect content{204, 360, 296, 386};
        expectPage(page, plan + "text " + rect(content) + "\n", name);
        os::String number;
        os::String unit;
        formatDistanceCoarseParts(roundedToTwentyMetres(1009), source.unitOptions(), number, unit);
        EXPECT_EQ(utf8(number), "1.0");
        EXPECT_EQ(utf8(unit), "km");
        expectGaugeValue(page, plan, name, content, number, unit, ManeuverPanel::distanceFont,
                         ManeuverPanel::distanceUnitFont, false);
    }
}

TEST_F(MapOverlayPicturesTest, TheStatusBarSpreadsItsIndicatorsWithTheClockAtTheRightEnd)
{
    struct Case {
        const char* name;
        std::vector<NamedImage> indicators;
        bool clock;
        // Where the visible indicators stand; -1 for the clock's own place.
        std::vector<int32_t> expected;
    };
    // The bar's content runs from 3 to 477; the clock's width is its caption's and 6.
    for (const Case& c : {Case{"two", {NamedImage::mb_event, NamedImage::mb_event}, true, {3, -2}},
                          Case{"noclock", {NamedImage::mb_event, NamedImage::mb_event}, false, {3, 453}},
                          Case{"onlyone", {NamedImage::mb_event}, false, {3}},
                          Case{"overflow",
                               {NamedImage::mb_event_onmap, NamedImage::mb_event_onmap, NamedImage::mb_event_onmap},
                               true,
                               {3, -2}}}) {
        SCOPED_TRACE(c.name);
        StatusBar bar(nullptr, cache);
        std::vector<MapControl*> items;
        for (NamedImage image : c.indicators) {
            items.push_back(new MapControl(nullptr, cache, Settings::instance(), namedImage(image), namedImage(image)));
            bar.addItem(items.back());
        }
        auto* clock = new StatusClock(nullptr, cache, Settings::instance(), source, nullptr);
        bar.addItem(clock);
        clock->setHidden(!c.clock);
        bar.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 10});
        bar.layout();
        EXPECT_EQ(bar.height(), 28);
        Page page;
        bar.paint(page);
        std::string plan = picture("mb_status_bar", gfx::Rect{0, 0, 480, 28});
        const int32_t clockWidth = clock->width();
        const int32_t clockLeft = 477 - clockWidth;
        const int32_t indicatorWidth = items[0]->width();
        std::vector<int32_t> expected = c.expected;
        // Two visible items before the clock share the free width in two gaps, the first
        // taking the odd pixel.
        if (expected.size() == 2 && expected[1] == -2) {
            const int32_t free = 474 - 2 * indicatorWidth - clockWidth;
            expected[1] = 3 + indicatorWidth + free / 2 + free % 2;
        }
        for (uint32_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i]->isHidden(), i >= expected.size());
            if (i >= expected.size())
                continue;
            EXPECT_EQ(items[i]->getRect().minX, expected[i]);
            plan += "tile " + std::string(c.indicators[i] == NamedImage::mb_event ? "mb_event" : "mb_event_onmap") +
                    " " + std::to_string(expected[i]) + " 0\n";
        }
        if (!c.clock) {
            expectPage(page, plan, std::string("status-") + c.name);
            continue;
        }
        const gfx::Rect clockRect{clockLeft, 0, 477, 28};
        EXPECT_EQ(clock->getRect(), clockRect);
        const gfx::Rect content{clockLeft + 3, 3, 474, 25};
        expectPage(page, plan + picture("mb_clock_bg", clockRect) + "text " + rect(content) + "\n",
                   std::string("status-") + c.name);
        EXPECT_EQ(utf8(clock->caption()), "13:05");
        expectCentredText(page, plan + picture("mb_clock_bg", clockRect), std::string("status-") + c.name, content,
                          content, clock->caption(), overlayFont(StatusClock::clockFont));
    }
}

TEST_F(MapOverlayPicturesTest, TheProgressLineLaysWholeLoadTilesAndWritesItsPercentageAtTheRight)
{
    const int32_t h = ui::progressBarHeight(cache);
    // A line 206 pixels wide: an inner width of 200, so 0.999 fills all 200 pixels with
    // twenty tiles of 10 while showing 99; a fill narrower than one tile draws none.
    struct Case {
        double fraction;
        int32_t tiles;
        const char16_t* percent;
    };
    for (const Case& c : {Case{0.5, 10, u" 50%"}, Case{0.999, 20, u" 99%"}, Case{1.7, 20, u" 100%"},
                          Case{-0.2, 0, u" 0%"}, Case{0.02, 0, u" 2%"},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0, u" 0%"}}) {
        SCOPED_TRACE(c.fraction);
        const gfx::Rect r{40, 100, 246, 100 + h};
        Page page;
        ui::drawProgressBar(cache, page, r, u"Map", c.fraction);
        const gfx::Rect inner{43, 103, 243, 100 + h - 3};
        std::string plan = picture("np_progress_line", r);
        for (int32_t i = 0; i < c.tiles; ++i)
            plan += picture("np_progress_load", gfx::Rect{inner.minX + 10 * i, inner.minY, inner.minX + 10 * i + 10,
                                                          inner.maxY});
        const int32_t u = overlayLogPixel();
        const gfx::Rect text{inner.minX + u, inner.minY, inner.maxX - u, inner.maxY};
        const std::string name = "progress" + std::to_string(int(std::isfinite(c.fraction) ? c.fraction * 1000 : -1));
        expectPage(page, plan + "text " + rect(text) + "\n", name);
        Font* font = overlayFont(56);
        ASSERT_TRUE(font);
        const os::String percent(c.percent);
        const int32_t percentWidth = font->measureText(percent.c_str(), percent.length(), true).width;
        // The caption centred in the whole text area, the percentage at its right end.
        expectCentredText(page, plan, name + "-caption", gfx::Rect{text.minX, text.minY, text.maxX - percentWidth,
                                                                   text.maxY},
                          text, u"Map", font);
        expectTextAt(page, plan, name + "-percent", gfx::Rect{text.maxX - percentWidth, text.minY, text.maxX, text.maxY},
                     percent, font, text.maxX - percentWidth, (int64_t(text.minY) + text.maxY + font->capHeight()) / 2);
    }
}

// The round buttons' services, each in a state with a number to show: the jams up to date
// at level 7, an update waiting to be installed, three unread messages, the friends online
// with two news, a forecast, road events accepted.
class ButtonStates : public NullMapButtonServices {
public:
    bool dataLayerStatus(uint32_t, int32_t& status, int32_t& level) override
    {
        status = 5;
        level = 7;
        return true;
    }
    bool updateWaitingToInstall() override { return true; }
    int64_t unreadTalks() override { return 3; }
    int32_t friendsState() override { return 1; }
    int64_t pendingFriendNews() override { return 2; }
    bool currentWeatherIcon(os::String& picture) override
    {
        picture = u"mb_weather_clear.png";
        return true;
    }
    bool canReportRoadEvent() override { return true; }
};

class ButtonsHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    bool routeShown() override { return true; }
    bool hasFix() override { return true; }
    bool gpsRunning() override { return true; }
    MapOverlaySource* overlaySource() override { return source; }
    MapOverlaySource* source = nullptr;
};

class ButtonsApplication : public TestApplication {
public:
    ImageCache* imageCache() const override { return cache; }
    int32_t addTimer(uint32_t interval, os::TimerListener* listener) override { return clock.add(interval, listener); }
    void removeTimer(int32_t& id) override { clock.remove(id); }
    ImageCache* cache = nullptr;
    ManualClock clock;
};

class NoMap : public render::OverlaySources {
public:
    Map* globalMap() const override { return nullptr; }
};

// The file name of a named picture without ".png"; empty for any other key.
std::string pictureName(const ImageKey& key)
{
    if (key.kind != ImageKey::Kind::Named)
        return std::string();
    std::string name = utf8(os::String(key.body.named.name));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? name.substr(0, name.size() - 4) : name;
}

// The whole map screen painted as the headless program presents it, with a skin whose
// round-button pictures are the peer's: every button shows its state's picture at its
// natural size in its rectangle, as Pillow composes it from the same file, outside the
// box where the button writes its number or caption.
TEST_F(MapOverlayPicturesTest, EveryRoundButtonOfTheScreenShowsItsStatesPictureInItsRectangle)
{
    const std::vector<std::string> buttonPictures = {
        "mb_2d", "mb_3d", "mb_auto_position_off", "mb_compass_0", "mb_compass_45", "mb_compass_90",
        "mb_compass_135", "mb_compass_180", "mb_compass_225", "mb_compass_270", "mb_compass_315",
        "mb_friends_having_news", "mb_friends_off", "mb_friends_on", "mb_friends_having_troubles", "mb_jam_n_green",
        "mb_jam_green", "mb_jam_disabled", "mb_kestrun_update_install", "mb_kestrun_update_idle", "mb_menu",
        "mb_record_off", "mb_record_on", "mb_satellites_off", "mb_satellites_on", "mb_satellites_n_on", "mb_sms",
        "mb_sms_none", "mb_sound_on", "mb_sound_off", "mb_weather_clear", "mb_weather_none", "mb_zoom_out",
        "mb_event_info"};
    const std::string pictures = folder + "/480x800x254";
    std::string names;
    for (const std::string& name : buttonPictures)
        names += " " + name;
    ASSERT_EQ(std::system(python("buttons '" + pictures + "'" + names).c_str()), 0);
    // Into the skin the fixture made: the built-in one with the peer's pictures.
    std::string files;
    for (const std::string& name : buttonPictures)
        files += " 480x800x254/" + name + ".png";
    ASSERT_EQ(std::system(("cd '" + folder + "' && zip -0 -X -q '" + root.native("Kestrun.qs2") + "'" + files).c_str()),
              0);
    delete package;
    package = new SkinPackage(&cache);
    package->setLaneImageNaming(&laneNames);
    ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false), SkinPackage::loaded);

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    ButtonsApplication app;
    app.cache = &cache;
    NoMap noMap;
    render::setOverlaySources(&noMap);
    globalMapView() = MapView();
    Settings& settings = Settings::instance();
    settings.MapView.set(0);
    settings.MapOrientation.set(0);
    settings.MapZoom.set(8);
    settings.FriendsServiceEnabled.set(true);
    ButtonsHost host;
    host.source = &source;
    source.route = true;
    ButtonStates states;
    test_support::PageContextFixture pages;
    pages.modal.runInApplication();
    {
        MapScreen screen(pages.context(), &host);
        screen.setButtonServices(&states);
        screen.motion().setDpi(254);
        screen.onCreate();
        screen.layout(480, 800);
        screen.onShown();
        screen.refresh();
        Page page;
        screen.drawMap(page);
        screen.paint(page);

        std::string plan;
        std::set<std::string> shown;
        os::Vector<MapControl*> controls = MapScreenTestPeer::mapControls(screen);
        controls.push_back(MapScreenTestPeer::menuButtonControl(screen));
        for (MapControl* control : controls) {
            if (!control || control->isHidden())
                continue;
            const std::string name = pictureName(control->normalImage());
            if (std::find(buttonPictures.begin(), buttonPictures.end(), name) == buttonPictures.end() &&
                name != "mb_zoom_in" && name != "mb_event")
                continue;
            SCOPED_TRACE(name);
            shown.insert(name);
            const gfx::Rect r = control->getRect();
            auto* button = dynamic_cast<MapButton*>(control);
            if (!button) {
                // A plain map control blits its whole picture at its origin and takes its size;
                // the picture's clear outer ring shows the map, which the page leaves out.
                EXPECT_EQ(control->size(), ui::pictureSize(cache, control->normalImage()));
                plan += "tile " + name + " " + std::to_string(r.minX) + " " + std::to_string(r.minY) + "\n" +
                        "only " + rect(gfx::Rect{r.minX + 1, r.minY + 1, r.maxX - 1, r.maxY - 1}) + "\n";
                continue;
            }
            // A button draws its picture as a stretchable one over its rectangle: a picture
            // that does not stretch keeps its body's size at the top left.
            const SkinBox box = overlayBox(cache, control->normalImage());
            const gfx::Rect body{r.minX, r.minY, std::min(r.maxX, r.minX + box.naturalWidth),
                                 std::min(r.maxY, r.minY + box.naturalHeight)};
            EXPECT_GT(body.maxX, body.minX);
            EXPECT_GT(body.maxY, body.minY);
            EXPECT_TRUE(body.minX >= 0 && body.minY >= 0 && body.maxX <= 480 && body.maxY <= 800);
            plan += picture(name.c_str(), body) + "only " + rect(body) + "\n";
            if (!button->caption().isEmpty())
                plan += textBox(NamedImage::mb_jam_n_green, body);
        }
        // The state of each service shows: its picture with room for a number where it has one.
        for (const char* expected : {"mb_jam_n_green", "mb_kestrun_update_install", "mb_friends_having_news",
                                     "mb_weather_clear", "mb_satellites_off", "mb_zoom_in", "mb_zoom_out", "mb_menu",
                                     "mb_sound_on"})
            EXPECT_TRUE(shown.count(expected)) << expected;
        expectPage(page, plan, "screen-buttons");
    }
    render::setOverlaySources(nullptr);
}

// The route as the strip reads it: a trip with a via point, without traffic information.
class StripSource : public StreetSource {
public:
    uint32_t trip = 2000;
    uint32_t left = 1000;
    uint32_t tripLength() override { return trip; }
    uint32_t distanceToDestination() override { return left; }
    void routePointDistances(os::Vector<float>& out) override
    {
        out.resize(0);
        for (float d : {2000.0f, 1500.0f, 0.0f})
            out.push_back(d);
    }
};

TEST_F(MapOverlayPicturesTest, TheRouteStripLaysTheDrivenPartFlagsBandAndCarOnItsPlate)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    const uint32_t fill = routeLineColour(*style);
    const uint32_t edge = routeLineCasingColour(*style);
    ASSERT_EQ(fill >> 24, 0xFFu);
    ASSERT_EQ(edge >> 24, 0xFFu);
    auto hex = [](uint32_t colour) {
        char text[8];
        std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFFu);
        return std::string(text);
    };
    const int32_t edgeWidth = std::max(overlayLogPixel() / 2, 1);
    struct Case {
        uint32_t trip;
        uint32_t left;
        int32_t xA;
    };
    // Half the trip driven: the car at half the room its marker has (480 - 16).
    for (const Case& c : {Case{2000, 1000, 232}, Case{2000, 2000, 0}, Case{2000, 0, 464}}) {
        SCOPED_TRACE(c.left);
        StripSource route;
        route.trip = c.trip;
        route.left = c.left;
        NullMapCommands observers;
        RoutePanel panel(nullptr, cache, Settings::instance(), route, observers);
        panel.setBounds(gfx::Point{0, 100}, ui::ControlSize{480, 5});
        // The plate's height (44), the strip the destination flag's (30) in its middle.
        ASSERT_EQ(panel.getRect(), (gfx::Rect{0, 100, 480, 144}));
        ASSERT_EQ(panel.strip().getRect(), (gfx::Rect{0, 107, 480, 137}));
        Page page;
        panel.paint(page);
        std::string plan = picture("mb_route_bg", panel.getRect());
        // The band: rows 107 + 15 - 12 / 2 on, as high as the driven part's picture; from
        // the marker's middle (8) + xA to the end of the track (480 - 10 - 8), edged all round.
        const int32_t top = 116, bottom = 128;
        const gfx::Rect band{8 + c.xA, top, 8 + 462 + 1, bottom};
        plan += "fill " + rect(band) + " " + hex(fill) + "\n";
        for (const gfx::Rect& e : {gfx::Rect{band.minX, top, band.maxX, top + edgeWidth},
                                   gfx::Rect{band.minX, bottom - edgeWidth, band.maxX, bottom},
                                   gfx::Rect{band.minX, top, band.minX + edgeWidth, bottom},
                                   gfx::Rect{band.maxX - edgeWidth, top, band.maxX, bottom}})
            plan += "fill " + rect(e) + " " + hex(edge) + "\n";
        if (8 + c.xA > 0)
            plan += picture("mb_route_gray_route", gfx::Rect{0, top, 8 + c.xA, bottom});
        // The via point 1,500 m before the end: three quarters along the flags' room (460);
        // the start gets no flag.
        plan += "tile mb_route_point " + std::to_string(460 - 460 * 7500 / 10000) + " 107\n";
        plan += "tile mb_route_end 460 107\n";
        plan += "tile mb_route_arrow " + std::to_string(c.xA) + " " + std::to_string(107 + 15 - 8) + "\n";
        expectPage(page, plan, "strip" + std::to_string(c.left));
    }
}

}  // namespace mapoverlaypictures
