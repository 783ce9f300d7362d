/*
 * Exercises the drawing of junction pictures from the bottom up. The geometry tests compare
 * angles, edge lines and metrics with numbers worked out by hand. The picture tests send the same
 * draw call to a PictureRecorder, which keeps the shapes, or to a canvas, which keeps the pixels.
 * The largest test does both: it hands the recorded shapes to a Python script that fills them with
 * cairo, then has ImageMagick count the pixels that differ from the canvas. Tests that need those
 * external tools skip themselves when a tool is absent.
 */
#include "gfx/Canvas.h"
#include "tests/gfx/GfxTestSupport.h"
#include "render/pictures/JunctionGeometry.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "tests/render/PeerProcess.h"
#include "tests/render/PictureRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace render {
namespace {

// Colours are 0xAARRGGBB with full alpha. The recorder test finds the arrow's shapes by comparing
// with arrowBlue, so the three values must stay different from each other.
constexpr uint32_t roadGrey = 0xFF808080u;
constexpr uint32_t edgeWhite = 0xFFF0F0F0u;
constexpr uint32_t arrowBlue = 0xFF2060E0u;

// Fills the recorded shapes with cairo (no anti-aliasing) on black and writes a PNG.
const char* cairoPicture = R"(
import cairo, sys
lines = sys.stdin.read().split('\n')
path = lines[0].strip()
width, height = map(int, lines[1].split())
surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
c = cairo.Context(surface)
c.set_antialias(cairo.ANTIALIAS_NONE)
c.set_source_rgb(0, 0, 0)
c.paint()
for line in lines[2:]:
    t = line.split()
    if not t:
        continue
    colour = int(t[1])
    c.set_source_rgb(((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0)
    v = list(map(int, t[2:]))
    if t[0] == 'poly':
        c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        c.move_to(v[0] + 0.5, v[1] + 0.5)
        for i in range(2, len(v), 2):
            c.line_to(v[i] + 0.5, v[i + 1] + 0.5)
        c.close_path()
        # Our fills take the pixels their edges pass through as well.
        c.fill_preserve()
        c.set_line_width(1)
        c.stroke()
    elif t[0] == 'line':
        c.set_line_width(1)
        c.move_to(v[0] + 0.5, v[1] + 0.5)
        for i in range(2, len(v), 2):
            c.line_to(v[i] + 0.5, v[i + 1] + 0.5)
        c.stroke()
    else:
        x0, y0, x1, y1 = v
        if x1 <= x0 or y1 <= y0:
            continue
        c.save()
        c.translate((x0 + x1) / 2.0, (y0 + y1) / 2.0)
        c.scale((x1 - x0) / 2.0, (y1 - y0) / 2.0)
        c.arc(0, 0, 1, 0, 6.283185307179586)
        c.restore()
        c.set_line_width(1)
        if t[0] == 'ring':
            c.stroke()
        else:
            c.fill_preserve()
            c.stroke()
surface.write_to_png(path)
print('ok')
)";

// Writes a binary PPM: a text header with the size and the maximum 255, then three bytes per
// pixel, row by row from the top. The alpha byte is dropped, so arrowBlue 0xFF2060E0 becomes the
// bytes 20 60 E0.
void writePpm(const os::Canvas& canvas, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << canvas.width() << ' ' << canvas.height() << "\n255\n";
    for (int32_t y = 0; y < canvas.height(); ++y) {
        const uint32_t* row = canvas.row(y);
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const char rgb[3] = {char(row[x] >> 16), char(row[x] >> 8), char(row[x])};
            out.write(rgb, 3);
        }
    }
}

// ImageMagick's count of differing pixels; -1 when it gave none.
long differingPixels(const std::string& a, const std::string& b)
{
    // compare prints its count on stderr, so 2>&1 is needed for capture to see it. The null:
    // output throws the difference image away, and the quotes keep a path with spaces in one
    // piece.
    const std::string out = gfxtest::capture("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
    try {
        // stol reads the leading number and ignores what follows it. An error text that starts
        // with no number makes it throw, which becomes -1.
        return std::stol(out);
    } catch (...) {
        return -1;
    }
}

// One picture to draw. The angle is in degrees with right turns positive, and branches packs four
// bytes of side road directions, where the word 0xFFFFFFFF adds no side road.
struct PictureCase {
    const char* name;
    int32_t turnClass;
    float angle;
    uint32_t branches;
    bool leftHand;
};

// Draws one case twice with equal arguments, so any difference found later comes from the filling
// of the shapes and not from their geometry. The canvas is cleared to black first because the
// cairo script also starts from black. The recorder is not cleared here, so the caller passes a
// new one.
void drawBoth(const PictureCase& c, int32_t side, os::Canvas& canvas, PictureRecorder& recorder)
{
    const gfx::Rect rect{0, 0, side, side};
    canvas.fill(0);
    drawManoeuvrePicture(canvas, rect, c.angle, c.leftHand, c.turnClass, &c.branches, roadGrey, edgeWhite, arrowBlue,
                         0xFF000000u);
    drawManoeuvrePicture(recorder, rect, c.angle, c.leftHand, c.turnClass, &c.branches, roadGrey, edgeWhite,
                         arrowBlue, 0xFF000000u);
}

// Gives 34 cases: 11 fixed ones, 11 roundabout exits from -150 to 150 degrees for each driving
// side, and one exit at 170.
std::vector<PictureCase> pictureCases()
{
    std::vector<PictureCase> cases = {
        {"straight", 0, 35, 0xFFFFFF2Du, false},       {"slight left", 1, -30, 0xFFFF5A00u, false},
        {"slight right", 2, 30, 0xFFFF5A87u, false},   {"left", 3, -90, 0xFFFF2D00u, false},
        {"right", 4, 90, 0xFF87002Du, false},          {"sharp left", 5, -140, 0xFFFFFF00u, false},
        {"sharp right", 6, 140, 0xFFFF5A2Du, false},   {"fork", 8, 20, 0xFFFFFFA0u, false},
        {"turn back right", 9, 180, 0x00000000u, false}, {"turn back left", 10, -180, 0x00000000u, false},
        {"empty branch word", 4, 60, 0xFFFFFFFFu, false},
    };
    // Both driving sides get the same exits and branch word, since the arc runs round the circle
    // the other way when leftHand is set.
    for (int32_t exit = -150; exit <= 150; exit += 30) {
        cases.push_back({"roundabout right-hand", roundaboutTurnClass, float(exit), 0xFFFF2D87u, false});
        cases.push_back({"roundabout left-hand", roundaboutTurnClass, float(exit), 0xFFFF2D87u, true});
    }
    cases.push_back({"roundabout back", roundaboutTurnClass, 170, 0xFFFFFF2Du, false});
    return cases;
}

TEST(PictureGeometryTest, MetricsOfASquarePicture)
{
    const PictureMetrics m(500, 500);
    const std::vector<int32_t> got = {m.halfWidth, m.halfHeight, m.shaftHalf, m.headHalf, m.headLength,
                                      m.roadHalf, m.ringRadius, m.uTurnHalfGap, m.endMargin, m.stubLength};
    // The road half width 55 and the stub length 220 come back as plain literals in the tests
    // below, so a change to these proportions has to be carried over there.
    EXPECT_EQ(got, (std::vector<int32_t>{500, 500, 71, 142, 227, 55, 200, 166, 55, 220}));
}

TEST(PictureGeometryTest, BranchAnglesAreSpacedInsertedAndMerged)
{
    // Input angles are degrees from straight ahead, clockwise; results are plane angles,
    // counter-clockwise from the x axis, so plane = 90 - input. Branches 10 and 20 start as 80 and
    // 70; 70 stays and the other is pushed to 100 to keep 30 degrees between them. The byte 0xFE
    // doubled is 508, which wraps to 148 and gives -58.
    struct Case {
        const char* name;
        std::vector<float> branches;
        float turn;
        std::vector<float> planeDegrees;
        float exitDegrees;
    };
    const std::vector<Case> cases = {
        {"spaced below the exit", {10, 20}, 90, {-90, 0, 70, 100}, 0},
        {"clamped turn becomes a turn back", {}, 170, {-90}, -90},
        {"clamped branches merge", {130, 140, 145}, 170, {-90, -60, -40}, -90},
        {"bytes past 180 wrap", {2 * 0xFE, 2 * 0xFE}, 0, {-90, -58, -28, 90}, 90},
    };
    for (const Case& c : cases) {
        // prepareBranchAngles rewrites both arguments: the list gains the approach and the exit,
        // and the turn becomes the exit's plane angle in radians. Working on copies keeps the case
        // table intact.
        std::vector<float> v = c.branches;
        float e = c.turn;
        prepareBranchAngles(v, e);
        ASSERT_EQ(v.size(), c.planeDegrees.size()) << c.name;
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i] * 180 / picturePi, c.planeDegrees[i], 1e-3) << c.name << " " << i;
        EXPECT_NEAR(e * 180 / picturePi, c.exitDegrees, 1e-3) << c.name;
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << c.name;
    }
    // The return value is the index at which the exit was put: 90 comes after -10 and 20, so 2.
    std::vector<float> left{-10, 20};
    EXPECT_EQ(insertExitAngle(left, 90), 2);
    EXPECT_EQ(left, (std::vector<float>{-10, 20, 90}));
}

TEST(PictureGeometryTest, LineCrossingsAndBorderHits)
{
    gfx::Point p{7, 7};
    // A line is {a, b, c} with a*x + b*y + c = 0, so {0, 1, -1} is y = 1. Parallel lines split
    // into two results: the same line twice counts as a crossing, while two separate ones return
    // false and leave the point as it was, which the 7, 7 put in beforehand makes visible.
    const PictureLine yZero{0, 1, 0}, yOne{0, 1, -1};
    EXPECT_TRUE(intersectLines(yZero, yZero, p));
    EXPECT_EQ(p, (gfx::Point{0, 0}));
    p = {7, 7};
    EXPECT_FALSE(intersectLines(yZero, yOne, p));
    EXPECT_EQ(p, (gfx::Point{7, 7}));

    // The through road's left side is one edge; the corner with the approach lies on it.
    const PictureMetrics m(500, 500);
    gfx::Point corner;
    // The plane has y upwards. The approach points down, so its left edge is x = 55; the exit at
    // angle 0 points right, so its right edge is y = -55. They cross at (55, -55).
    ASSERT_TRUE(intersectLines(leftEdgeLine(approachAngle, 55), rightEdgeLine(0, 55), corner));
    EXPECT_NEAR(corner.x, 55, 1);
    EXPECT_NEAR(corner.y, -55, 1);
    // Straight ahead and the approach share the through road's left edge, x = -roadHalf.
    corner = {7, 7};
    ASSERT_TRUE(intersectLines(leftEdgeLine(picturePi / 2, 55), rightEdgeLine(approachAngle, 55), corner));
    EXPECT_EQ(corner, (gfx::Point{-55, 0}));
    const BorderLines borders = makeBorderLines(500, 500, {0, 0});
    gfx::Point hit;
    // Upper left, crossing the top line left of the window: ends on the left line.
    borderHit(hit, leftEdgeLine(2.9f, 0), 2.9f, borders, {0, 0}, m);
    // At 2.9 radians the line rises to about y = 123 by the time it reaches x = -500, but would
    // meet y = 500 only near x = -2030, well outside the window.
    EXPECT_NEAR(hit.x, -500, 1);
    // Lower right, crossing the bottom line right of the window: ends on the right line.
    borderHit(hit, leftEdgeLine(-0.3f, 0), -0.3f, borders, {0, 0}, m);
    EXPECT_NEAR(hit.x, 500, 1);
    EXPECT_LT(hit.y, 0);
}

TEST(PictureGeometryTest, ShortSideRoadsStayAndLongOnesAreCutToStubs)
{
    gfx::Point c{0, 0}, e{100, 0}, f{100, 50};
    // The stub limit is 220. A road end 100 away is left alone; one 400 away is pulled back to
    // 220, and the second corner f moves with it and keeps its offset of 50.
    shortenRoadStub(c, e, f, 220, 0);
    EXPECT_EQ(e, (gfx::Point{100, 0}));
    e = {400, 0};
    f = {400, 50};
    shortenRoadStub(c, e, f, 220, 0);
    EXPECT_EQ(e, (gfx::Point{220, 0}));
    EXPECT_EQ(f, (gfx::Point{220, 50}));
}

TEST(ManoeuvrePictureTest, RoundaboutArcSegmentsAndWidth)
{
    struct Case {
        float exit;
        bool leftHand;
        int32_t segments;
    };
    const float q = picturePi / 2;
    // The arc is measured from the approach, a quarter turn below the x axis, hence the added q.
    // Exit 0 gives 90 degrees and 4 segments, exit q gives 180 and 7, and -q + 0.5 leaves only
    // half a radian and 1. For left-hand traffic a full turn is subtracted: exit 0 becomes -270
    // degrees with 7 segments, exit 2q becomes -90 with 4.
    for (const Case& c : {Case{0, false, 4}, Case{q, false, 7}, Case{2 * q, false, 7}, Case{-q + 0.5f, false, 1},
                          Case{0, true, 7}, Case{2 * q, true, 4}}) {
        float phi = wrapRadiansPositive(c.exit + q);
        if (c.leftHand)
            phi -= pictureTwoPi;
        EXPECT_EQ(roundaboutSegments(phi), c.segments) << c.exit << " " << c.leftHand;
    }
    // 100 x 100 pixels: k = 0.1 and an arc of int(7.1 * 2 + 2) = 16 pixels.
    PictureRecorder recorder;
    const uint32_t branches = 0xFFFFFFFFu;
    drawManoeuvrePicture(recorder, {0, 0, 100, 100}, 90, false, roundaboutTurnClass, &branches, roadGrey, edgeWhite,
                         arrowBlue, 0);
    ASSERT_FALSE(recorder.shapes.empty());
    bool sawArc = false;
    for (const auto& s : recorder.shapes) {
        // Arc segments are blue quads whose first and last points lie across the band, so their
        // distance is the arc's width. The tolerance of 1.5 covers corners rounded to whole
        // pixels.
        if (s.kind != "poly" || s.points.size() != 4 || s.colour != arrowBlue)
            continue;
        const double dx = s.points[0].x - s.points[3].x, dy = s.points[0].y - s.points[3].y;
        if (std::abs(std::hypot(dx, dy) - 16) <= 1.5)
            sawArc = true;
    }
    EXPECT_TRUE(sawArc);
}

TEST(ManoeuvrePictureTest, CentreShiftOfAnExitStraightDownIsNone)
{
    const PictureMetrics m(500, 500);
    EXPECT_EQ(placeJunctionCentre(approachAngle, 4, m), (gfx::Point{0, 0}));
    // An exit to the right moves the junction left, one to the left moves it right.
    EXPECT_LT(placeJunctionCentre(0, 4, m).x, 0);
    EXPECT_GT(placeJunctionCentre(picturePi, 3, m).x, 0);
}

TEST(ManoeuvrePictureTest, PicturesMatchCairoFillingTheirShapes)
{
    // The probe really imports cairo instead of only looking for Python, so an interpreter without
    // the module also leads to a skip and not to a failure.
    const std::string peerCheck = runPythonPeer("import cairo\nprint('ok')\n", "");
    if (peerCheck.find("ok") == std::string::npos || gfxtest::capture("which compare").empty())
        GTEST_SKIP() << "python3-cairo or ImageMagick missing";
    const gfxtest::TempDir scratch;
    for (int32_t side : {100, 64}) {
        // One canvas serves all cases of a size because drawBoth clears it. The recorder is made
        // anew for each picture so that the dump holds that picture's shapes alone.
        os::Canvas canvas(os::format32, side, side);
        for (const PictureCase& c : pictureCases()) {
            PictureRecorder recorder;
            drawBoth(c, side, canvas, recorder);
            const std::string ours = scratch / "ours.ppm", peer = scratch / "peer.png";
            writePpm(canvas, ours);
            // This is the input the script expects: the output path on the first line, width and
            // height on the second, then one shape per line.
            const std::string input = peer + "\n" + std::to_string(side) + " " + std::to_string(side) + "\n" +
                                      recorder.dump();
            // The script prints ok after writing the PNG, so finding it shows that there is a new
            // image to compare and not the one of the case before.
            ASSERT_NE(runPythonPeer(cairoPicture, input).find("ok"), std::string::npos) << c.name;
            const long differing = differingPixels(ours, peer);
            // Checked on its own because the -1 of a failed comparison would otherwise pass the
            // upper limit below.
            EXPECT_GE(differing, 0) << c.name;
            // The canvas's ellipses and cairo's arcs disagree on some rim pixels: a little
            // more room for the pictures with discs.
            const long allowed = c.turnClass == roundaboutTurnClass ? side * side * 25 / 1000 : side * side / 100;
            // The limit is 1 percent of the pixels, or 2.5 percent for roundabouts. At 100 x 100
            // that is 100 or 250 pixels, at 64 x 64 it is 40 or 102.
            EXPECT_LE(differing, allowed) << c.name << " " << c.angle << " at " << side;
        }
    }
}

TEST(ManoeuvrePictureTest, TurnBackOverTheRightIsTheLeftOneFlopped)
{
    if (gfxtest::capture("which convert").empty())
        GTEST_SKIP() << "ImageMagick missing";
    // Both calls share the angle, the driving side and this branch word, so the turn class alone
    // decides on which side the arrow comes back. The flop mirrors left and right, side roads
    // included.
    const uint32_t branches = 0x2D5A87B4u;
    os::Canvas canvas(os::format32, 100, 100);
    const gfxtest::TempDir scratch;
    const std::string left = scratch / "left.ppm", right = scratch / "right.ppm", flopped = scratch / "flopped.ppm";
    canvas.fill(0);
    drawManoeuvrePicture(canvas, {0, 0, 100, 100}, 0, false, uTurnLeftClass, &branches, roadGrey, edgeWhite,
                         arrowBlue, 0);
    writePpm(canvas, left);
    canvas.fill(0);
    drawManoeuvrePicture(canvas, {0, 0, 100, 100}, 0, false, uTurnRightClass, &branches, roadGrey, edgeWhite,
                         arrowBlue, 0);
    writePpm(canvas, right);
    gfxtest::capture("convert '" + left + "' -flop '" + flopped + "'");
    EXPECT_LE(differingPixels(flopped, right), 20);
}

TEST(ManoeuvrePictureTest, AnEmptyBranchWordDrawsTheApproachAndTheExitOnly)
{
    PictureRecorder recorder;
    const uint32_t none = 0xFFFFFFFFu;
    drawManoeuvrePicture(recorder, {0, 0, 100, 100}, 90, false, 4, &none, roadGrey, edgeWhite, arrowBlue, 0);
    ASSERT_FALSE(recorder.shapes.empty());
    // The road area: two branches, three points each.
    EXPECT_EQ(recorder.shapes[0].kind, "poly");
    // Relies on the road area being the first shape recorded. A side road would add its own
    // points, so six shows that the empty word brought none.
    EXPECT_EQ(recorder.shapes[0].points.size(), 6u);
}

TEST(ManoeuvrePictureTest, BadInputDrawsNothingOrStaysInTheCanvas)
{
    // With drawsNothing set, not one shape may reach the recorder. Otherwise there must be shapes,
    // and their x coordinates may overhang the picture by at most two widths on either side.
    // float(INT32_MAX) rounds up to 2147483648, which no longer fits an int32_t.
    struct Case {
        const char* name;
        int32_t width, height, turnClass;
        float angle;
        uint32_t branches;
        bool drawsNothing;
    };
    const std::vector<Case> cases = {
        {"zero size", 0, 0, 4, 90, 0xFFFFFFFFu, true},
        {"one pixel", 1, 1, 4, 90, 0xFFFFFFFFu, true},
        {"one pixel high", 100, 1, 4, 90, 0xFFFFFFFFu, true},
        {"class 11", 64, 64, 11, 90, 0xFFFFFFFFu, true},
        {"class -1", 64, 64, -1, 90, 0xFFFFFFFFu, true},
        {"largest angle", 64, 64, 4, float(INT32_MAX), 0xFEFEFEFEu, false},
        {"smallest angle", 64, 64, 3, float(INT32_MIN), 0xFEFEFEFEu, false},
        {"exit straight down", 64, 64, 4, 180, 0xFFFFFFFFu, false},
        {"roundabout branch bytes 0xFE", 64, 64, 7, 45, 0xFEFEFEFEu, false},
        {"no height in picture units", 4096, 8, 4, 90, 0x10203040u, true},
        {"large", 4096, 4096, 7, -60, 0x10203040u, false},
    };
    for (const Case& c : cases) {
        PictureRecorder recorder;
        drawManoeuvrePicture(recorder, {0, 0, c.width, c.height}, c.angle, false, c.turnClass, &c.branches, roadGrey,
                             edgeWhite, arrowBlue, 0);
        if (c.drawsNothing) {
            EXPECT_TRUE(recorder.shapes.empty()) << c.name;
            continue;
        }
        EXPECT_FALSE(recorder.shapes.empty()) << c.name;
        for (const auto& s : recorder.shapes)
            for (const gfx::Point& p : s.points) {
                EXPECT_GE(p.x, -2 * c.width) << c.name;
                EXPECT_LE(p.x, 3 * c.width) << c.name;
            }
    }
    // The canvas form with a real canvas survives the same extremes.
    os::Canvas canvas(os::format32, 64, 64);
    const uint32_t bytes = 0xFEFEFEFEu;
    drawManoeuvrePicture(canvas, {0, 0, 64, 64}, float(INT32_MIN), true, 7, &bytes, roadGrey, edgeWhite, arrowBlue, 0);
}

}  // namespace
}  // namespace render
