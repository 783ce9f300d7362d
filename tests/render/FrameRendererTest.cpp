// The frame renderer's stage order as its host sees it: a whole frame, a quick one, the
// strips of a moved picture, a frame without labels, frames stopped at each check, and
// stages that fail (taken by the host, or passed on). A real painter draws a small map with
// one labelled point, so that the labels are placed before their companions are drawn.
#include "gfx/Canvas.h"
#include "map/MapPainter.h"
#include "render/FrameRenderer.h"
#include "render/labels/PointPictures.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "support/RecordingFrameHost.h"
#include "tests/render/DejaVuSkin.h"
#include "tests/render/PassMap.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// A namespace of its own: the test shares a unity batch with other frame tests.
namespace framestages {

const render::ScreenRecord screen{480, 800, 0};
constexpr uint16_t innType = 0x2F01;
constexpr uint32_t ground = 0xFF203040u;

// An inn with its picture and a label (areas and roads as the other frame tests have them).
const std::string innSections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                "polylines\n2 2 0 0 solid 4 FF0000 1 00FF00 none\n"
                                "points\n2F01 2F01 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n";

struct Case {
    const char* name;
    bool quick = false;
    bool incremental = false;
    bool labels = true;
    int abortFrom = 0;
    // "map" makes the map's pass throw; else the host's hook of that name throws.
    std::string failing;
    std::vector<std::string> calls;
    bool complete = true;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> begun = {"frameBegun", "labelsAttached", "objectPainter"};

std::vector<std::string> after(std::vector<std::string> rest)
{
    std::vector<std::string> all = begun;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

const Case cases[] = {
    {"whole", false, false, true, 0, "", after({"overlays", "labels", "markers", "stagesDone"}), true},
    {"quick", true, false, true, 0, "", after({"overlays", "quick markers", "stagesDone"}), false},
    {"strips", false, true, true, 0, "", after({"overlays", "markers", "stagesDone"}), true},
    {"no labels", false, false, false, 0, "", after({"overlays", "labels", "markers", "stagesDone"}), true},
    // The first check comes before the objects' drawing: a frame stopped there is drawn
    // as a quick one.
    {"stopped at once", false, false, true, 1, "", after({"overlays", "quick markers", "stagesDone"}), false},
    {"stopped after the overlays", false, false, true, 2, "", after({"overlays", "stagesDone"}), false},
    {"stopped after the labels", false, false, true, 3, "", after({"overlays", "stagesDone"}), false},
    {"stopped after the markers", false, false, true, 4, "", after({"overlays", "labels", "markers", "stagesDone"}),
     false},
    {"failing map", false, false, true, 0, "map",
     after({"stageFailed", "overlays", "labels", "markers", "stagesDone"}), true},
    {"failing overlays", false, false, true, 0, "overlays",
     after({"overlays", "stageFailed", "labels", "markers", "stagesDone"}), true},
    {"failing labels", false, false, true, 0, "labels",
     after({"overlays", "labels", "stageFailed", "markers", "stagesDone"}), true},
};

// One frame of a small map with a labelled inn at the screen's middle through a real
// painter; the map's pass throws when told to.
struct InnFrame {
    StyleSource source;
    os::RefPtr<SkinStyle> style = dejaVuSkin(source, innSections);
    MapView view;
    gfx::Point inn;
    bool mapFails = false;
    PassMap map{[this](::MapPainter& p) {
        if (mapFails)
            throw std::runtime_error("damaged map");
        if (p.pass() == 0)
            p.addPoint(innType, inn, u"Inn", nullptr, 0, nullptr, 0);
    }};
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    render::MapPainter painter{screen, nullptr, nullptr};
    SquarePicture picture;
    render::FrameRenderer renderer{painter};
    RecordingFrameHost host;

    InnFrame()
    {
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
        view.setTilt(portrait, 90);
        view.screenToMap(240, 400, inn);
        canvas.fill(ground);
        painter.pointPictures = &picture;
        host.ground = ground;
    }

    bool draw(bool quick, bool incremental, bool labels)
    {
        render::FrameContext frame(pools, &map);
        render::FrameRequest request;
        request.canvas = &canvas;
        request.view = &view;
        request.map = &map;
        request.style = style;
        request.screen = screen;
        request.ground = ground;
        request.quick = quick;
        request.incremental = incremental;
        request.labels = labels;
        return renderer.drawFrame(frame, host, request);
    }
};

class FrameRendererTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameRendererTest, RunsTheStagesInTheirOrder)
{
    const Case& c = GetParam();
    InnFrame f;
    ASSERT_TRUE(f.style);
    f.host.abortFrom = c.abortFrom;
    f.host.failing = c.failing;
    f.mapFails = c.failing == "map";
    EXPECT_EQ(f.draw(c.quick, c.incremental, c.labels), c.complete);
    EXPECT_EQ(f.host.calls, c.calls);
    EXPECT_FALSE(f.painter.isFrameActive()) << "the frame was left open";
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRendererTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

// A host that passes a failed stage's error on ends the frame there: the error leaves the
// renderer and no later stage runs.
TEST(FrameRendererErrorTest, PassesAnErrorTheHostRethrows)
{
    InnFrame f;
    ASSERT_TRUE(f.style);
    f.host.failing = "overlays";
    f.host.rethrow = true;
    EXPECT_THROW(f.draw(false, false, true), std::runtime_error);
    EXPECT_EQ(f.host.calls, after({"overlays", "stageFailed"}));
}

// The labels are placed before their companions are drawn: the inn's name is on the canvas
// by then, and is not in a frame drawn without labels.
TEST(FrameRendererLabelsTest, PlacesTheLabelsBeforeTheirCompanions)
{
    InnFrame with, without;
    ASSERT_TRUE(with.style && without.style);
    with.draw(false, false, true);
    without.draw(false, false, false);
    EXPECT_GT(with.host.drawnAtLabels, without.host.drawnAtLabels + 20) << "no label text drawn";
}

}  // namespace framestages
