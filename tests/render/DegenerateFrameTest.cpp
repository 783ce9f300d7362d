// A whole painter frame over objects that are all degenerate: roads of zero length (two and
// six copies of one point), areas of one point (one point, three copies of it), and 100,000
// labelled points on one spot, plain and smoothed as the map screen draws by default. The
// frame must end, place the one spot's label once or a few times, and leave every pixel
// away from the objects' spots as it was: a degenerate piece has no direction, and one
// taken from it would stroke across the screen.

#include "gfx/Canvas.h"
#include "map/MapPainter.h"
#include "render/labels/PointPictures.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "tests/render/DejaVuSkin.h"
#include "tests/render/PassMap.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

const render::ScreenRecord screen{480, 800, 0};
constexpr uint16_t innType = 0x2F01;
// Areas of types 1 and 2, a road of type 2 four pixels wide with a one-pixel outline, an
// inn with its picture and a label.
const std::string sections = "polygons\n"
                             "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                             "2 2 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                             "polylines\n2 2 0 0 solid 4 FF0000 1 00FF00 none\n"
                             "points\n2F01 2F01 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n";

constexpr uint32_t ground = 0xFF203040u;
constexpr int32_t spots = 24;
constexpr int32_t labelledPoints = 100000;

// The objects' spots on the screen: a few pixels apart around the middle.
gfx::Point spotAt(int32_t k) { return {200 + (k % 6) * 13, 380 + (k / 6) * 11}; }

class DegenerateFrameTest : public ::testing::TestWithParam<bool> {};

TEST_P(DegenerateFrameTest, EndsAndDrawsNothingAwayFromTheSpots)
{
    const bool smooth = GetParam();
    StyleSource source;
    os::RefPtr<SkinStyle> style = dejaVuSkin(source, sections);
    ASSERT_TRUE(style);
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
    view.setTilt(portrait, 90);
    std::vector<gfx::Point> mapSpots;
    for (int32_t k = 0; k < spots; ++k) {
        gfx::Point at;
        view.screenToMap(spotAt(k).x, spotAt(k).y, at);
        // Off the pixel grid: a unit or two past the pixel's corner.
        mapSpots.push_back({at.x + k % 3, at.y + k % 2});
    }
    int32_t passes = 0;
    PassMap map([&](::MapPainter& p) {
        ++passes;
        const gfx::Rect box{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
        for (const gfx::Point at : mapSpots) {
            const gfx::Point copies[6] = {at, at, at, at, at, at};
            if (p.pass() == 2) {
                p.addArea(1, copies, 1, box, u"Dot", nullptr, 0, nullptr, false);
                p.addArea(2, copies, 3, box, u"Triple", nullptr, 0, nullptr, false);
                p.addArea(1, copies, 4, box, nullptr, nullptr, 0, nullptr, false);
            } else if (p.pass() == 1) {
                p.addLine(2, 0, copies, 2, box, 0, LabelCodes{}, u"Zero Road", nullptr, 0, nullptr);
                p.addLine(2, 0, copies, 6, box, 0, LabelCodes{}, u"Zero Lane", nullptr, 0, nullptr);
            }
        }
        if (p.pass() == 0) {
            for (int32_t i = 0; i < labelledPoints; ++i)
                p.addPoint(innType, mapSpots[0], u"Inn", nullptr, uint32_t(i), nullptr, 0);
        }
    });

    os::Canvas canvas{os::Canvas::format32, 480, 800};
    canvas.fill(ground);
    canvas.setSmoothing(smooth, smooth, 5);
    PointPools pools;
    render::MapPainter painter{screen, nullptr, nullptr};
    SquarePicture picture;
    painter.pointPictures = &picture;
    {
        render::FrameContext context(pools, nullptr);
        painter.beginFrame(context, &canvas, view, style, screen);
        painter.prepare();
        painter.attachLabelPlacer();
        map.draw(painter, nullptr);
        EXPECT_EQ(passes, 3);
        painter.drawMap();
        painter.drawQueuedObjects();
        painter.placeLabels();
        uint32_t placed = 0;
        for (uint32_t i = 0; i < painter.labelCount(); ++i)
            placed += painter.labelAt(i)->placed() ? 1 : 0;
        EXPECT_GE(placed, 1u);
        EXPECT_LE(placed, 4u) << "labels of one spot overlap";
        painter.endFrame();
        painter.resetLabels();
    }

    // The spots on the screen; a label's text goes beside its spot.
    int32_t left = 480, right = -1, top = 800, bottom = -1;
    for (int32_t k = 0; k < spots; ++k) {
        left = std::min(left, spotAt(k).x), right = std::max(right, spotAt(k).x);
        top = std::min(top, spotAt(k).y), bottom = std::max(bottom, spotAt(k).y);
    }
    const int32_t reach = 12, text = 120;
    int32_t changed = 0, away = 0;
    for (int32_t y = 0; y < 800; ++y) {
        for (int32_t x = 0; x < 480; ++x) {
            if (canvas.row(y)[x] == ground)
                continue;
            ++changed;
            if (x < left - text || x > right + text || y < top - reach - 20 || y > bottom + reach + 20)
                ++away;
        }
    }
    EXPECT_GT(changed, 0) << "the spot's picture or label was not drawn";
    EXPECT_EQ(away, 0) << "pixels drawn away from every object's spot";
}

INSTANTIATE_TEST_SUITE_P(PlainAndSmoothed, DegenerateFrameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "smoothed" : "plain";
                         });

}  // namespace
