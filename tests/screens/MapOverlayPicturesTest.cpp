// Each overlay drawn alone on a 480 x 800 page with a small skin of pictures made by
// ImageMagick, against the page Pillow composes from the same pictures at the control's
// rectangles, with the nine-patch stretch done by the peer's own code. Text boxes are
// left out of the picture comparison.

#include "gfx/Canvas.h"
#include "host/Frame.h"
#include "nav/LaneImages.h"
#include "nav/LaneModel.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/LanesPanel.h"
#include "screens/map/MapControl.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "support/CanvasFrame.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mapoverlaypictures {

const char* const peerScript = KESTRUN_SOURCE_DIR "/tests/screens/peers/overlay_pictures.py";

// The pictures the peer makes, as the skin holds them.
const char* const skinPictures[] = {"mb_zoom_in",       "mb_zoom_in_p",          "cm_onmap",
                                    "mb_time_left_gauge", "mb_time_left_gauge_title", "np_top_info_bar",
                                    "np_top_info_bar_edged", "mb_lanes_bg_left", "mb_lanes_bg_center",
                                    "mb_lanes_bg_right", "mb_lanes_left", "mb_lanes_straight",
                                    "mb_lanes_straightright", "mb_lanes_straight_ourstraight",
                                    "mb_lanes_straightright_ourstraight", "mb_lanes_progress_bg",
                                    "mb_lanes_progress"};

class StreetSource : public MapOverlaySource {
public:
    bool route = false;
    os::String street;
    bool hasActiveRoute() override { return route; }
    os::String nextManeuverStreet() override { return street; }
    os::DateTime currentTime() override { return os::DateTime(2026, 6, 1, 12, 0, 0, 0, true); }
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
        folder = root.native("overlay");
        const std::string pictures = folder + "/480x800x254";
        ASSERT_EQ(std::system(python("make '" + pictures + "'").c_str()), 0);
        std::string names;
        for (const char* name : skinPictures)
            names += " 480x800x254/" + std::string(name) + ".png";
        ASSERT_EQ(std::system(("cd '" + folder + "' && zip -0 -X -q '" + root.native("Kestrun.qs2") + "'" + names)
                                  .c_str()),
                  0);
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
        std::string error;
        const std::string raw = root.native(name + "-text.raw");
        const std::string planPath = root.native(name + "-text.plan");
        ASSERT_TRUE(host::writeRawFrame(raw, canvasFrame(page), error)) << error;
        std::ofstream(planPath) << plan;
        const int64_t width = font->measureText(text.c_str(), text.length(), true).width;
        const int64_t x = (int64_t(box.minX) + box.maxX - width) / 2;
        const int64_t y = (int64_t(box.minY) + box.maxY + font->capHeight()) / 2;
        const std::string command = python("text '" + folder + "/480x800x254' '" + raw + "' '" + planPath + "' " +
                                           rect(search) + " '" + utf8(text) + "' " +
                                           (font->isBold() ? "bold " : "plain ") + std::to_string(font->pixelSize()) +
                                           " " + std::to_string(x) + " " + std::to_string(y));
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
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
    MapButton button(nullptr, cache, namedImage(NamedImage::mb_zoom_in), namedImage(NamedImage::mb_zoom_in_p),
                     ImageKey(), os::String(), 0, 22);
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
        MapButton button(nullptr, cache, namedImage(NamedImage::cm_onmap), namedImage(NamedImage::cm_onmap),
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

TEST_F(MapOverlayPicturesTest, AGaugeLaysItsTitleStripOverItsValuePlate)
{
    for (const bool route : {false, true}) {
        SCOPED_TRACE(route);
        source.route = route;
        TimeLeftGauge gauge(nullptr, cache, source, 25);
        gauge.setBounds(gfx::Point{40, 60}, ui::ControlSize{160, 10});
        // The title strip is 24 pixels high and the plate 18: together the least height.
        EXPECT_EQ(gauge.height(), 42);
        gauge.setBounds(gfx::Point{40, 60}, ui::ControlSize{160, 70});
        Page page;
        gauge.paint(page);
        const gfx::Rect r = gauge.getRect();
        // The strip keeps its natural height at the top, the plate fills the rest.
        const gfx::Rect title{r.minX, r.minY, r.maxX, r.minY + 24};
        const gfx::Rect plate{r.minX, r.minY + 24, r.maxX, r.maxY};
        expectPage(page,
                   picture("mb_time_left_gauge_title", r) + picture("mb_time_left_gauge", plate) +
                       textBox(NamedImage::mb_time_left_gauge_title, title) +
                       textBox(NamedImage::mb_time_left_gauge, plate),
                   route ? "gauge-route" : "gauge");
        // The title is centred in the strip's content box at the gauge's size.
        expectCentredText(page, picture("mb_time_left_gauge_title", r) + picture("mb_time_left_gauge", plate),
                          route ? "gauge-route" : "gauge", r, contentBox(NamedImage::mb_time_left_gauge_title, r),
                          gauge.title(), overlayFont(MapGauge::titleFont));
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

}  // namespace mapoverlaypictures
