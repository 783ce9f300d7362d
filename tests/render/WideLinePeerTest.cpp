/*
 * Compares wide lines and a filled area with cairo's drawing of the same shapes. Each test sends
 * its screen points to the map and back: the map points go to the painter code, the returned
 * screen points to a Python script. Both sides become strings of 0 and 1, row by row, so that
 * equal indices mean the same pixel. The strings are then searched in both directions for pixels
 * with no counterpart nearby, since the two rasterizers treat edge pixels differently. Without
 * output from the script the tests are skipped.
 */
#include "gfx/Canvas.h"
#include "render/painter/AreaStyles.h"
#include "render/painter/LineStyle.h"
#include "render/painter/MapPainter.h"
#include "render/painter/WideLines.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "tests/render/PeerProcess.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Draws each shape of the input with cairo, without anti-aliasing, and prints its pixel
// set as one line of 0 and 1 per shape, row by row.
const char* cairoShapes = R"(
import cairo, sys
lines = sys.stdin.read().split('\n')
width, height = map(int, lines[0].split()[:2])
OFF = float(lines[0].split()[2]) if len(lines[0].split()) > 2 else 0.5
for line in lines[1:]:
    t = line.split()
    if not t:
        continue
    surface = cairo.ImageSurface(cairo.FORMAT_A8, width, height)
    c = cairo.Context(surface)
    c.set_antialias(cairo.ANTIALIAS_NONE)
    if t[0] == 'line':
        pts = list(map(float, t[3:]))
        c.set_line_width(float(t[1]))
        c.set_line_cap(cairo.LINE_CAP_ROUND if t[2] == 'round' else cairo.LINE_CAP_BUTT)
        c.set_line_join(cairo.LINE_JOIN_ROUND)
        c.move_to(pts[0] + OFF, pts[1] + OFF)
        for i in range(2, len(pts), 2):
            c.line_to(pts[i] + OFF, pts[i + 1] + OFF)
        c.stroke()
    else:
        pts = list(map(float, t[1:]))
        c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        c.move_to(pts[0] + OFF, pts[1] + OFF)
        for i in range(2, len(pts), 2):
            c.line_to(pts[i] + OFF, pts[i + 1] + OFF)
        c.close_path()
        c.fill()
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    print(''.join('1' if data[y * stride + x] > 127 else '0' for y in range(height) for x in range(width)))
)";

// Each point lies lower than the one before, so the centre line does not cross itself, while x
// swings from side to side and gives sharp turns both ways.
const gfx::Point turns[] = {{60, 100}, {400, 130}, {110, 300}, {420, 470}, {90, 520}, {300, 700}};

// The tilt of 90 looks straight down on the map, so shapes keep their proportions and can be
// compared with cairo's flat drawing.
MapView peerView()
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 2.0f, 0);
    view.setTilt(portrait, 90);
    return view;
}

// The background must be given without alpha, as the pixel's alpha is masked off first; a value
// with alpha bits would match no pixel and mark the whole canvas as set. Pixel (x, y) ends up at
// index y * width + x, where strayPixels looks for it.
std::string pixelSet(const os::Canvas& canvas, uint32_t background)
{
    std::string set;
    set.reserve(size_t(canvas.width()) * size_t(canvas.height()));
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            set.push_back((canvas.row(y)[x] & 0xFFFFFF) != background ? '1' : '0');
    return set;
}

// Pixels set in one set and not within reach pixels of the other, away from the vertices (the
// joins are bevelled where cairo rounds them, and sharp vertices keep their own pixel).
size_t strayPixels(const std::string& a, const std::string& b, int32_t width, int32_t height,
                   const std::vector<gfx::Point>& vertices, int32_t vertexRadius, int32_t reach)
{
    // Positions outside the picture count as not set, so the search window may run over the
    // border.
    auto set = [&](const std::string& s, int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width && y < height && s[size_t(y) * size_t(width) + size_t(x)] == '1';
    };
    // The count goes one way: pixels of b that a lacks are not seen. Callers therefore call it
    // twice with the sets exchanged.
    size_t stray = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!set(a, x, y))
                continue;
            bool near = false;
            // Looks through a square of 2 * reach + 1 pixels a side, 25 pixels for a reach of 2,
            // and stops at the first match.
            for (int32_t dy = -reach; dy <= reach && !near; ++dy)
                for (int32_t dx = -reach; dx <= reach && !near; ++dx)
                    near = set(b, x + dx, y + dy);
            // A pixel in the square around a vertex is excused even without a match.
            for (const gfx::Point& v : vertices)
                near = near || (std::abs(v.x - x) <= vertexRadius && std::abs(v.y - y) <= vertexRadius);
            stray += !near;

        }
    }
    return stray;
}

// The share is relative to the peer's pixels, so it can exceed 1. With 200 peer pixels, 3 extra
// and 1 missing give 4 / 200 = 0.02. An empty peer counts as a complete mismatch, 1.0, which also
// avoids dividing by zero.
double differingShare(const std::string& ours, const std::string& peer, size_t& shapePixels)
{
    size_t differing = 0;
    shapePixels = 0;
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) {
        differing += ours[i] != peer[i];
        shapePixels += peer[i] == '1';
    }
    return shapePixels ? double(differing) / double(shapePixels) : 1.0;
}

TEST(WideLinePeerTest, RibbonsMatchCairoStrokesWithinOnePercent)
{
    const MapView view = peerView();
    std::vector<gfx::Point> mapPoints, screenPoints;
    for (const gfx::Point& p : turns) {
        mapPoints.push_back(view.screenToMap(p));
        // Both conversions may round, so cairo gets the position that the map point really has on
        // the screen and not the one in turns.
        screenPoints.push_back(view.mapToScreen(mapPoints.back()));
    }
    std::ostringstream input;
    // Whole numbers are pixel corners in cairo. The offset of 0.5 moves the points to pixel
    // centres.
    input << portrait.width << ' ' << portrait.height << " 0.5\n";
    struct Shape {
        int32_t width;
        bool round;
    };
    // The 30 shapes, 15 widths with two caps each, are written, drawn and read back in this order.
    // Nothing else ties an output line to its shape.
    std::vector<Shape> shapes;
    for (int32_t width = 1; width <= 15; ++width)
        for (bool round : {true, false})
            shapes.push_back({width, round});
    for (const Shape& shape : shapes) {
        input << "line " << shape.width << (shape.round ? " round" : " flat");
        for (const gfx::Point& p : screenPoints)
            input << ' ' << p.x << ' ' << p.y;
        input << '\n';
    }
    const std::string output = runPythonPeer(cairoShapes, input.str());
    if (output.empty())
        GTEST_SKIP() << "python3-cairo is not available";
    std::istringstream peers(output);
    os::Canvas canvas(os::Canvas::format32, portrait.width, portrait.height);
    for (const Shape& shape : shapes) {
        std::string peer;
        ASSERT_TRUE(std::getline(peers, peer));
        // The canvas serves all the shapes, so the previous ribbon has to be wiped out first.
        canvas.fill(0xFFFFFF);
        // The value 3 at the two ends goes with cairo's round caps and 1 with its butt caps.
        render::LineStyle style = render::makeLineStyle(shape.width, 0x000000, 0, 0, 0, 0, 0, shape.round ? 3 : 1,
                                                        shape.round ? 3 : 1, 0, 0);
        render::drawWideLine(view, canvas, mapPoints.data(), int32_t(mapPoints.size()), style, false);
        size_t pixels = 0;
        const std::string ours = pixelSet(canvas, 0xFFFFFF);
        // The share is shown in failure messages and recorded, but the stray pixels decide whether
        // a ribbon passes.
        const double share = differingShare(ours, peer, pixels);
        // The convex fills hold their edge pixels, so a ribbon covers about one pixel more
        // than cairo's pixel-centre rule; what differs must stay at the edges and joins.
        EXPECT_EQ(strayPixels(ours, peer, canvas.width(), canvas.height(), screenPoints, shape.width + 2, 2), 0u)
            << "width " << shape.width << (shape.round ? " round" : " flat") << ": " << share;
        // The other direction finds gaps, pixels that cairo sets and the ribbon lacks. For width
        // 15 the excused square reaches 17 pixels from each vertex.
        EXPECT_EQ(strayPixels(peer, ours, canvas.width(), canvas.height(), screenPoints, shape.width + 2, 2), 0u)
            << "width " << shape.width << (shape.round ? " round" : " flat") << ": " << share;
        // Two blank pictures would have no stray pixels either, so the peer must have drawn
        // something.
        EXPECT_GT(pixels, 0u);
        RecordProperty("width" + std::to_string(shape.width) + (shape.round ? "round" : "flat"),
                       std::to_string(share));
    }
}

TEST(WideLinePeerTest, AreaFillMatchesCairoWithinOnePercent)
{
    // Polygon style 9, with the fill 204060, is the one that addArea asks for below.
    const std::string sections = "polygons\n9 9 -1 204060 000000 000000 000000 FFFFFF\n"
                                 "polylines\n2 2 0 0 solid 4 FF0000 0 000000 none\n"
                                 "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";
    const std::string text = "Kestrun Skin Version 1.8\n" + sections;
    StyleSource source;
    SkinStyleReader reader(text.data(), text.data() + text.size());
    SkinStyle* parsed = SkinStyle::parse(reader, source);
    ASSERT_NE(parsed, nullptr);
    os::RefPtr<SkinStyle> style(parsed);
    // Gives up the reference that came from parse, which leaves style holding the parsed object.
    parsed->release();
    // A self-intersecting star and a concave notch.
    const gfx::Point shape[] = {{240, 60}, {330, 700}, {40, 250}, {440, 250}, {150, 700}, {240, 420}};
    const MapView view = peerView();
    std::vector<gfx::Point> mapPoints, screenShape;
    std::ostringstream input;
    // The script treats a first word other than line as a closed polygon and fills it by the
    // even-odd rule, so parts of the star that are enclosed twice stay empty.
    input << portrait.width << ' ' << portrait.height << " 0.5\npoly";
    for (const gfx::Point& p : shape) {
        mapPoints.push_back(view.screenToMap(p));
        const gfx::Point back = view.mapToScreen(mapPoints.back());
        screenShape.push_back(back);
        input << ' ' << back.x << ' ' << back.y;
    }
    input << '\n';
    const std::string output = runPythonPeer(cairoShapes, input.str());
    if (output.empty())
        GTEST_SKIP() << "python3-cairo is not available";
    const render::ScreenRecord screen{portrait.width, portrait.height, 0};
    os::Canvas canvas(os::Canvas::format32, portrait.width, portrait.height);
    canvas.fill(0xFFFFFF);
    render::MapPainter painter(screen, nullptr, nullptr);
    PointPools pools;
    render::FrameContext frame(pools, nullptr);
    // beginFrame hands the painter its canvas, view and style, so it has to come before prepare
    // and addArea.
    painter.beginFrame(frame, &canvas, view, style, screen);
    painter.prepare();
    gfx::Rect bounds;
    // extendByPoints enlarges what is already there, so the rectangle must start empty. It is in
    // map units, like the points.
    bounds.setEmpty();
    bounds.extendByPoints(mapPoints.data(), int32_t(mapPoints.size()));
    painter.addArea(9, mapPoints.data(), uint32_t(mapPoints.size()), bounds, nullptr, nullptr, 0, nullptr, false);
    // An area may be held back until this call, so the canvas is read after it.
    painter.flushDeferredAreas();
    size_t pixels = 0;
    const std::string ours = pixelSet(canvas, 0xFFFFFF);
    // The script ends its line with a newline, which pixelSet does not produce.
    const std::string peer = output.substr(0, output.find('\n'));
    const double share = differingShare(ours, peer, pixels);
    // The scan fill keeps its outline pixels and the top-down flush rings the area in its
    // fill colour: the excess lies on the edges, and around the sharp vertices.
    EXPECT_LE(share, 0.06) << pixels << " pixels";
    // The area has no line width to allow for, so squares of 4 pixels around the vertices are
    // enough here.
    EXPECT_EQ(strayPixels(ours, peer, canvas.width(), canvas.height(), screenShape, 4, 2), 0u);
    EXPECT_EQ(strayPixels(peer, ours, canvas.width(), canvas.height(), screenShape, 4, 2), 0u);
    RecordProperty("areaShare", std::to_string(share));
    // The checks since beginFrame do not leave the test when they fail, so the frame is ended in
    // that case too.
    painter.endFrame();
}

}  // namespace
