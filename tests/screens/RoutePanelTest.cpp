// The route strip across the map: its via-point marks, its band's stretches and pieces,
// and the panel that carries it, observes the route and obeys the Route kind's choice.

#include "support/NullMapCommands.h"
#include "gfx/Canvas.h"
#include "render/style/StyleLookups.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapControlKinds.h"
#include "screens/map/MapOverlaySource.h"
#include "support/NullMapOverlaySource.h"
#include "screens/map/RoutePanel.h"
#include "screens/routes/RouteStrip.h"
#include "skin/SkinStyle.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/box/SkinBox.h"
#include "skin/style/StyleTypes.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/ImageControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace routepaneltest {

using routes::RouteBandPiece;
using routes::RouteStrip;
using routes::RouteStripSegment;

// The route as the strip reads it, with a record of the traffic questions.
class RouteSource : public NullMapOverlaySource {
public:
    uint32_t trip = 0;
    uint32_t left = 0;
    std::vector<float> points;
    bool traffic = false;
    std::vector<route::JamSection> sections;
    uint32_t sectionsLength = 0;
    std::vector<uint32_t> minimums;

    uint32_t tripLength() override { return trip; }
    uint32_t distanceToDestination() override { return left; }
    void routePointDistances(os::Vector<float>& out) override
    {
        out.resize(0);
        for (float d : points)
            out.push_back(d);
    }
    bool trafficSections(uint32_t minimum, std::vector<route::JamSection>& out, uint32_t& length) override
    {
        minimums.push_back(minimum);
        if (!traffic)
            return false;
        out.insert(out.end(), sections.begin(), sections.end());
        length = sectionsLength;
        return true;
    }
};

class Observers : public NullMapCommands {
public:
    void addRouteObserver(NavigationObserver* observer) override { added.push_back(observer); }
    void removeRouteObserver(NavigationObserver* observer) override { removed.push_back(observer); }
    std::vector<NavigationObserver*> added, removed;
};

std::vector<int32_t> values(const os::Vector<int32_t>& v)
{
    return std::vector<int32_t>(v.begin(), v.end());
}

class RoutePanelTest : public BuiltInSkinFixture {
protected:
    RouteSource source;
};

TEST_F(RoutePanelTest, MarksAreTheViaPointsAsTenThousandthsOfTheTripUpToTheDestination)
{
    struct Case {
        uint32_t trip;
        std::vector<float> points;
        std::vector<int32_t> marks;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {
             // The destination's 0 ends the walk; what follows it is not a via point.
             Case{2000, {1500.9f, 500, 0, 99}, {7500, 2500}},
             Case{2000, {0, 1500}, {}},
             // A trip of no length gives the undefined position -1, never a division by 0.
             Case{0, {300, 0}, {-1}},
             // Distances that are no number count as 0; the start (the whole trip to go) and
             // a point beyond the trip get no flag.
             Case{1000, {nan, 4000, 0}, {0}},
             Case{2000, {2000, 1000, 0}, {5000}},
         }) {
        source.trip = c.trip;
        source.points = c.points;
        RouteStrip strip(nullptr, cache, source, true);
        EXPECT_EQ(values(strip.marks()), c.marks) << c.trip;
    }
}

TEST_F(RoutePanelTest, StretchesFollowTheTrafficOrAreOnePlainStretchWithoutIt)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    ASSERT_TRUE(style);
    const uint16_t plain = RouteStrip::styleIdForLevel(style.get(), -1);
    EXPECT_EQ(plain, style->hasLineStyle(styleKey(321, 0)) ? 321 : 273);
    EXPECT_EQ(RouteStrip::styleIdForLevel(nullptr, -1), 273);
    EXPECT_EQ(RouteStrip::styleIdForLevel(nullptr, 2), 279);
    EXPECT_EQ(RouteStrip::styleIdForLevel(style.get(), 2), style->hasLineStyle(styleKey(327, 0)) ? 327 : 279);

    source.trip = 3000;
    source.left = 2000;
    RouteStrip strip(nullptr, cache, source, true);
    // No width yet: no question, one plain stretch of length 1.
    ASSERT_EQ(strip.segments().size(), 1u);
    EXPECT_EQ(strip.segments()[0].styleId, plain);
    EXPECT_EQ(strip.segmentsLength(), 1u);
    EXPECT_TRUE(source.minimums.empty());

    source.traffic = true;
    source.sections = {{-1, 1200}, {2, 300}, {0, 500}};
    source.sectionsLength = 2000;
    strip.setBounds(gfx::Point{10, 20}, ui::ControlSize{400, 999});
    // The height is the strip's own, the width the one asked for, which asks for traffic.
    EXPECT_EQ(strip.height(), ui::pictureSize(cache, namedImage(NamedImage::mb_route_end)).height);
    EXPECT_EQ(strip.width(), 400);
    ASSERT_EQ(source.minimums.size(), 1u);
    // 2 x 2,000 m x 4 x the scale over the width less the widget's flag plus 4 x the scale.
    const int64_t scale = std::max<int32_t>(style->pixelScale(), 1);
    const int64_t usable = 400 - ui::pictureSize(cache, namedImage(NamedImage::route_widget_flag)).width + 4 * scale;
    EXPECT_EQ(source.minimums[0], uint32_t(2 * 2000 * 4 * scale / usable));
    ASSERT_EQ(strip.segments().size(), 3u);
    EXPECT_EQ(strip.segments()[0].styleId, plain);
    EXPECT_EQ(strip.segments()[1].styleId, RouteStrip::styleIdForLevel(style.get(), 2));
    EXPECT_EQ(strip.segments()[2].length, 500u);
    EXPECT_EQ(strip.segmentsLength(), 2000u);
    // The same width asks nothing again; a layer that answers no stretch gives the plain one.
    strip.setBounds(gfx::Point{0, 0}, ui::ControlSize{400, 1});
    EXPECT_EQ(source.minimums.size(), 1u);
    source.sections.clear();
    strip.updateSegments();
    ASSERT_EQ(strip.segments().size(), 1u);
    EXPECT_EQ(strip.segmentsLength(), 1u);
}

TEST_F(RoutePanelTest, BandPiecesMergeNarrowStretchesAndTheLastEndsAtTheTrack)
{
    using Pieces = std::vector<RouteBandPiece>;
    auto lay = [](std::vector<RouteStripSegment> segments, uint32_t length, uint32_t trip, uint32_t remaining,
                  int64_t xA) {
        os::Vector<RouteStripSegment> list;
        for (const RouteStripSegment& s : segments)
            list.push_back(s);
        os::Vector<RouteBandPiece> pieces = RouteStrip::layOutBand(list, length, trip, remaining, xA, 200, 6);
        return Pieces(pieces.begin(), pieces.end());
    };
    // Without traffic: one plain piece from the marker to the end of the track, both ends edged.
    EXPECT_EQ(lay({{321, 1}}, 1, 1000, 1000, 0), (Pieces{{0, 200, 321, 15}}));
    // Two stretches of 400 and 600 m of a 1,000 m trip with 700 m left (xA 60): the first
    // ends at 80, a joint of 6 pixels, then the second reaches the track's end.
    EXPECT_EQ(lay({{325, 400}, {327, 600}}, 1000, 1000, 700, 60),
              (Pieces{{60, 80, 325, 13}, {81, 86, 0, 5}, {87, 200, 327, 7}}));
    // A stretch behind the car is cut; a 2 m one after a joint is too narrow and pushes
    // the next one on, which then ends the band.
    EXPECT_EQ(lay({{325, 200}, {326, 300}, {327, 2}, {328, 498}}, 1000, 1000, 700, 60),
              (Pieces{{60, 100, 326, 13}, {101, 106, 0, 5}, {107, 200, 328, 7}}));
    // A route longer than its stretches (legs without traffic) starts them further right.
    EXPECT_EQ(lay({{325, 500}, {327, 500}}, 1000, 2000, 2000, 0),
              (Pieces{{0, 150, 325, 13}, {151, 156, 0, 5}, {157, 200, 327, 7}}));
    // A stretch reaching within a joint of the end is the last; nothing follows it.
    EXPECT_EQ(lay({{325, 990}, {327, 10}}, 1000, 1000, 1000, 0), (Pieces{{0, 200, 325, 15}}));
    // A trip of no length: every position would be -1; one piece on the track to its end,
    // also with several stretches (which would all merge into a piece of one pixel).
    EXPECT_EQ(lay({{321, 1}}, 1, 0, 0, -1), (Pieces{{0, 200, 321, 15}}));
    EXPECT_EQ(lay({{325, 400}, {327, 600}}, 1000, 0, 0, -1), (Pieces{{0, 200, 325, 15}}));
    // A marker or a stretch end off the track is put back on it.
    EXPECT_EQ(lay({{325, 400}, {327, 600}}, 1000, 1000, 1000, -30), (Pieces{{0, 80, 325, 13}, {81, 86, 0, 5},
                                                                        {87, 200, 327, 7}}));
    // Stretches longer than the trip end at the track's end.
    EXPECT_EQ(lay({{325, 600}, {327, 600}}, 1200, 1000, 1000, 0), (Pieces{{0, 120, 325, 13}, {121, 126, 0, 5},
                                                                       {127, 200, 327, 7}}));
    // Nothing to lay out, or no track to lay it on.
    EXPECT_EQ(lay({}, 0, 1000, 1000, 0), Pieces{});
    {
        os::Vector<RouteStripSegment> one;
        one.push_back({321, 1});
        EXPECT_TRUE(RouteStrip::layOutBand(one, 1, 1000, 500, 0, -4, 6).empty());
    }
}

TEST_F(RoutePanelTest, ThePanelObservesTheRouteTakesItsPlatesHeightAndObeysTheRouteKind)
{
    Observers observers;
    source.trip = 2000;
    source.left = 1000;
    {
        RoutePanel panel(nullptr, cache, Settings::instance(), source, observers);
        ASSERT_EQ(observers.added, (std::vector<NavigationObserver*>{&panel}));
        panel.setBounds(gfx::Point{0, 60}, ui::ControlSize{480, 3});
        SkinBox box;
        imageKeyBox(cache, box, namedImage(NamedImage::mb_route_bg), ImageSize{1, 1});
        EXPECT_EQ(panel.height(), box.naturalHeight);
        EXPECT_EQ(panel.strip().width(), 480);
        // A route change rebuilds the marks and the stretches; a jam change the stretches.
        source.points = {500, 0};
        source.traffic = true;
        source.sections = {{1, 1000}};
        source.sectionsLength = 1000;
        const size_t asked = source.minimums.size();
        panel.routeChanged();
        EXPECT_EQ(values(panel.strip().marks()), (std::vector<int32_t>{2500}));
        EXPECT_EQ(panel.strip().segmentsLength(), 1000u);
        source.sections = {{-1, 400}, {3, 600}};
        panel.jamsChanged();
        EXPECT_EQ(panel.strip().segments().size(), 2u);
        EXPECT_EQ(source.minimums.size(), asked + 2);
        // Painting stays inside the plate, even where the strip is taller than it.
        os::Canvas canvas(os::Canvas::format32, 480, 200);
        canvas.fillRect(gfx::Rect{0, 0, 480, 200}, 0xFF102030u);
        panel.paint(canvas);
        for (int32_t y : {0, 59, panel.getRect().maxY, 199})
            for (int32_t x = 0; x < 480; x += 7)
                ASSERT_EQ(canvas.bitmap().pixelRGB(x, y), canvas.bitmap().pixelRGB(0, 0)) << x << "," << y;

        // With the Route kind switched off the panel stays hidden whatever is asked.
        panel.setHidden(false);
        EXPECT_FALSE(panel.isHidden());
        MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(RoutePanel::mapControlId), false, -1);
        panel.setHidden(false);
        EXPECT_TRUE(panel.isHidden());
        MapControlKind::setStateEnabled(Settings::instance(), *MapControlKind::find(RoutePanel::mapControlId), true, -1);
        panel.setHidden(false);
        EXPECT_FALSE(panel.isHidden());
        EXPECT_TRUE(observers.removed.empty());
    }
    EXPECT_EQ(observers.removed.size(), 1u);
}

TEST_F(RoutePanelTest, TheStripPutsTheDestinationAtTheEndAndTheCarByTheDistanceDriven)
{
    const ui::ControlSize arrow = ui::pictureSize(cache, namedImage(NamedImage::mb_route_arrow));
    const ui::ControlSize end = ui::pictureSize(cache, namedImage(NamedImage::mb_route_end));
    ASSERT_GT(arrow.width, 0);
    ASSERT_GT(end.width, 0);
    struct Case {
        uint32_t trip;
        uint32_t left;
    };
    for (const Case& c : {Case{2000, 2000}, Case{2000, 500}, Case{2000, 0}, Case{2000, 9000}, Case{0, 0}}) {
        SCOPED_TRACE(c.left);
        source.trip = c.trip;
        source.left = c.left;
        RouteStrip strip(nullptr, cache, source, true);
        strip.setBounds(gfx::Point{20, 10}, ui::ControlSize{300, 0});
        // The whole strip, then the marker alone on a black and on a white page: where both
        // agree the marker is opaque, and there the strip shows it at the driven fraction
        // of the room the marker has.
        os::Canvas page(os::Canvas::format32, 400, 200);
        page.fillRect(gfx::Rect{0, 0, 400, 200}, 0xFF000000u);
        strip.paint(page);
        const uint32_t black = page.bitmap().pixelRGB(399, 199);
        const uint32_t remaining = std::min(c.trip, c.left);
        // A trip of no length puts the marker at the strip's start.
        const int64_t xA = c.trip == 0 ? 0 : int64_t(300 - arrow.width) * (c.trip - remaining) / c.trip;
        const gfx::Point at{int32_t(20 + xA), 10 + end.height / 2 - arrow.height / 2};
        os::Canvas onBlack(os::Canvas::format32, 400, 200);
        os::Canvas onWhite(os::Canvas::format32, 400, 200);
        onBlack.fillRect(gfx::Rect{0, 0, 400, 200}, 0xFF000000u);
        onWhite.fillRect(gfx::Rect{0, 0, 400, 200}, 0xFFFFFFFFu);
        ui::drawPicture(cache, onBlack, namedImage(NamedImage::mb_route_arrow), at);
        ui::drawPicture(cache, onWhite, namedImage(NamedImage::mb_route_arrow), at);
        uint64_t differing = 0;
        uint64_t opaque = 0;
        for (int32_t y = std::max(at.y, 10); y < std::min(at.y + arrow.height, 10 + strip.height()); ++y)
            for (int32_t x = std::max(at.x, 20); x < at.x + arrow.width; ++x) {
                const uint32_t marker = onBlack.bitmap().pixelRGB(x, y);
                if (marker != onWhite.bitmap().pixelRGB(x, y))
                    continue;
                ++opaque;
                differing += page.bitmap().pixelRGB(x, y) != marker;
            }
        EXPECT_GT(opaque, 0u);
        EXPECT_EQ(differing, 0u);
        // Nothing right of the strip or below it.
        for (int32_t y = 0; y < 200; y += 3)
            for (int32_t x = 320; x < 400; x += 5)
                ASSERT_EQ(page.bitmap().pixelRGB(x, y), black) << x << "," << y;
        for (int32_t x = 0; x < 400; x += 5)
            ASSERT_EQ(page.bitmap().pixelRGB(x, 10 + strip.height()), black) << x;
    }
}

TEST_F(RoutePanelTest, OnTheMapsPlateTheCarTheViaPointsAndTheDestinationLookApartWithTheBandAroundThem)
{
    // Each picture of the built-in skin's map strip alone on a black and on a white page.
    struct Drawn {
        NamedImage name;
        ui::ControlSize size;
        std::unique_ptr<os::Canvas> onBlack, onWhite;
    };
    auto draw = [&](NamedImage name) {
        Drawn d{name, ui::pictureSize(cache, namedImage(name)), std::make_unique<os::Canvas>(os::Canvas::format32, 80, 80),
                std::make_unique<os::Canvas>(os::Canvas::format32, 80, 80)};
        d.onBlack->fillRect(gfx::Rect{0, 0, 80, 80}, 0xFF000000u);
        d.onWhite->fillRect(gfx::Rect{0, 0, 80, 80}, 0xFFFFFFFFu);
        ui::drawPicture(cache, *d.onBlack, namedImage(name), gfx::Point{0, 0});
        ui::drawPicture(cache, *d.onWhite, namedImage(name), gfx::Point{0, 0});
        return d;
    };
    std::vector<Drawn> marks;
    for (NamedImage name : {NamedImage::mb_route_arrow, NamedImage::mb_route_point, NamedImage::mb_route_end})
        marks.push_back(draw(name));
    for (const Drawn& d : marks) {
        SCOPED_TRACE(int(d.name));
        ASSERT_GT(d.size.width, 0);
        ASSERT_LE(d.size.width, 80);
        ASSERT_LE(d.size.height, 80);
        // Clear at its corners, so that the band and the plate show beside the mark.
        for (gfx::Point corner : {gfx::Point{0, 0}, gfx::Point{d.size.width - 1, 0}, gfx::Point{0, d.size.height - 1},
                                  gfx::Point{d.size.width - 1, d.size.height - 1}})
            EXPECT_NE(d.onBlack->bitmap().pixelRGB(corner.x, corner.y), d.onWhite->bitmap().pixelRGB(corner.x, corner.y))
                << corner.x << "," << corner.y;
    }
    // No two marks are the same picture: the car is told from the flags, the via point from
    // the destination.
    for (size_t i = 0; i < marks.size(); ++i)
        for (size_t j = i + 1; j < marks.size(); ++j) {
            uint64_t differing = 0;
            for (int32_t y = 0; y < 80; ++y)
                for (int32_t x = 0; x < 80; ++x)
                    differing += marks[i].onBlack->bitmap().pixelRGB(x, y) != marks[j].onBlack->bitmap().pixelRGB(x, y);
            EXPECT_GT(differing, 40u) << int(marks[i].name) << " " << int(marks[j].name);
        }
    // The strip stands inside its plate, and the driven part shows on the plate.
    Observers observers;
    source.trip = 2000;
    source.left = 1000;
    RoutePanel panel(nullptr, cache, Settings::instance(), source, observers);
    panel.setBounds(gfx::Point{0, 0}, ui::ControlSize{480, 3});
    EXPECT_LE(panel.strip().height(), panel.height());
    os::Canvas plate(os::Canvas::format32, 480, 80), driven(os::Canvas::format32, 480, 80);
    for (os::Canvas* c : {&plate, &driven})
        drawImageKeyInRect(cache, *c, gfx::Rect{0, 0, 480, 80}, namedImage(NamedImage::mb_route_bg), 255);
    drawImageKeyInRect(cache, driven, gfx::Rect{0, 30, 480, 50}, namedImage(NamedImage::mb_route_gray_route), 255);
    EXPECT_NE(driven.bitmap().pixelRGB(240, 40), plate.bitmap().pixelRGB(240, 40));
}

}  // namespace routepaneltest
