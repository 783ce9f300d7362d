/*
 * Feeds arbitrary numbers to the plane geometry functions and to a map view, mostly to see that
 * they survive extreme input. The bytes are first split into fixed parameters and a point list,
 * then the list goes through clipping, hit tests, segment and corner functions, simplification and
 * finally projection. Functions that change points in place get copies, because the original list
 * is used to the end. Explicit checks cover output counts, clip bounds and the end point of a
 * simplified line; other results are dropped.
 */
#include "FuzzCheck.h"

#include "gfx/geometry/Rect.h"
#include "gfx/shapes/PolygonClip.h"
#include "gfx/shapes/PolylineGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads little-endian words from the input; zeros once it runs out.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint32_t word()
    {
        uint32_t v = 0;
        // The byte is widened before the shift so the top one can't overflow a signed int. With
        // only 01 02 left, the word is 0x0201, or 513.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
        return v;
    }
    int32_t integer() { return int32_t(word()); }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float real()
    {
        // The bits are copied unchanged, so the result may be a NaN, an infinity or a denormal.
        uint32_t v = word();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    bool empty() const { return at >= size; }
};

}  // namespace

// The input is view parameters, a rectangle and a point list (map geometry comes from
// outside files): they go through the clippers, simplification, point-in-polygon tests,
// intersections and the view's projections.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    // Each side is a multiple of 4 from 0 to 1020, so an empty screen is among the cases.
    const ScreenSize screen{int32_t(in.byte()) * 4, int32_t(in.byte()) * 4};
    float zoom = in.real();
    int32_t rotation = in.integer();
    int32_t tilt = in.byte();
    gfx::Point centre{in.integer(), in.integer()};
    // Braced initialisers are evaluated left to right, which fixes which input word becomes which
    // side. The sides are not sorted, so the rectangle may be reversed.
    gfx::Rect rect{in.integer(), in.integer(), in.integer(), in.integer()};
    gfx::Point probe{in.integer(), in.integer()};
    float tolerance = in.real();
    // The modulus is 32769 so that 32768 itself can occur.
    int32_t cos = int32_t(in.word() % 32769);
    std::vector<gfx::Point> points;
    // The parameters above take 51 bytes and each point takes 8, so 67 bytes give two points. A
    // point cut off by the end of the input is filled up with zeros, and input of 51 bytes or less
    // leaves the list empty.
    while (!in.empty() && points.size() < 4096)
        points.push_back({in.integer(), in.integer()});
    int32_t n = int32_t(points.size());

    std::vector<gfx::Point> clipped;
    int32_t count = gfx::clipPolygonToRect(points.data(), n, rect, clipped);
    if (size_t(count) != clipped.size())
        fuzz::fail("the clip count differs from its output");
    // Containment is tested only for a rectangle whose sides are in order, since a reversed one
    // contains no point.
    if (rect.minX <= rect.maxX && rect.minY <= rect.maxY) {
        for (const gfx::Point& p : clipped) {
            if (!gfx::Rect::contains(rect, p))
                fuzz::fail("a clipped point lies outside the rectangle");
        }
    }
    // There is room for two points per input point plus two spare: three points get 8 places, and
    // a count above 6 fails.
    std::vector<gfx::Point> polyline(size_t(2 * n + 2));
    if (gfx::clipPolylineToRect(points.data(), n, rect, polyline.data()) > 2 * n)
        fuzz::fail("the polyline clip wrote past its room");

    pointInPolygon(points.data(), n, probe);
    isPointNearPolygon(points.data(), n, probe, tolerance, cos);
    isPointNearPolyline(points.data(), n, probe, tolerance, cos, n % 2 == 0);
    gfx::Point nearest;
    int32_t segment = 0;
    nearestPointOnPolyline(points.data(), n, probe, cos, true, nearest, segment);
    isPolygonClockwise(points.data(), n);
    isPointInConvexPolygon(points.data(), n, probe);
    convexPolygonTouchesRect(points.data(), n, rect);
    // Takes the points in groups of four, as two segments, for at most 16 groups. The last
    // argument of crossSegmentOffsets alternates from group to group.
    for (int32_t i = 0; i + 3 < n && i < 64; i += 4) {
        gfx::Point out;
        bool onFirst, onSecond;
        intersectSegments(points[size_t(i)], points[size_t(i) + 1], points[size_t(i) + 2], points[size_t(i) + 3], out,
                          onFirst, onSecond);
        int32_t a, b, c, d;
        crossSegmentOffsets(points[size_t(i)].x, points[size_t(i)].y, points[size_t(i) + 1].x, points[size_t(i) + 1].y,
                            points[size_t(i) + 2].x, points[size_t(i) + 2].y, points[size_t(i) + 3].x,
                            points[size_t(i) + 3].y, a, b, c, d, i % 8 == 0);
        gfx::Point arc[3];
        cornerArcPoints(points[size_t(i)], points[size_t(i) + 1], points[size_t(i) + 2], arc, rect.minX);
        classifyCornerArc(points[size_t(i)].x, points[size_t(i)].y, rect.maxX);
    }

    std::vector<gfx::MapPoint> mapPoints;
    // The third value grows by 37 per point (0, 37, 74), so points with equal x and y still differ
    // in it.
    for (size_t i = 0; i < points.size(); ++i)
        mapPoints.push_back({points[i].x, points[i].y, int32_t(i * 37)});
    std::vector<gfx::MapPoint> simplified = mapPoints;
    int32_t removed = simplifyMapPolyline(simplified.data(), n, rect.minX);
    // Both end points must stay: of five points at most three may go, and of fewer than three
    // none.
    if (removed < 0 || (n >= 2 && removed > n - 2) || (n < 3 && removed != 0))
        fuzz::fail("simplification removed an impossible number of points");
    // The kept points are packed at the front. With five points and two removed, the last one is
    // at index 2 and must equal the original last point.
    if (n >= 2 && !(simplified[size_t(n - removed - 1)] == mapPoints.back()))
        fuzz::fail("simplification lost the last point");
    std::vector<gfx::Point> raster = points;
    gfx::simplifyPolyline(raster.data(), n, rect.maxY);
    spreadZAlongPolyline(mapPoints.data(), n);

    MapView view;
    view.setScreenSize(screen, tilt % 2 == 0);
    view.setZoom(screen, tilt % 3, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), centre);
    view.setRotation(rotation);
    view.setTilt(screen, tilt);
    // The same variable carries the screen point into the inverse projection and is then
    // overwritten by the 3D one.
    for (const gfx::Point& p : points) {
        gfx::Point s = view.mapToScreen(p);
        view.screenToMap(s);
        view.mapToScreen3D(p.x, p.y, probe.x, s);
    }
    os::Vector<gfx::Point> projected;
    projectPolyline(view, points.data(), n, projected, n % 2 == 0, nullptr);
    projectArea(view, points.data(), n, projected, true, 32, 32);
    // This buffer serves two calls: the depth clip is told its full capacity, the point projection
    // only n, and each result is checked against the limit it was given.
    std::vector<gfx::Point> depth(size_t(2 * n + 2));
    if (clipToDepthRange(view, points.data(), n, depth.data(), 2 * n + 2, true) > 2 * n + 2)
        fuzz::fail("the depth clip wrote past its capacity");
    if (projectPoints(view, points.data(), n, depth.data(), n, false) > n)
        fuzz::fail("the point projection wrote past its capacity");
    gfx::Rect area;
    gfx::Point quad[4];
    view.visibleArea(screen, area, quad, &rect);
    view.visibleMapRect(screen, area);
    view.touchToleranceMetres(probe.x, probe.y);
    view.isRectLargeOnScreen(rect, probe.x, probe.y);
    // These calls read the first two points, so shorter lists must not reach them.
    if (n >= 2) {
        view.panByScreenDrag(MapViewListener::none(), points[0], points[1]);
        view.levelToFit(screen, 0, points.data(), n, nullptr, nullptr);
        gfx::Point segment2[2] = {points[0], points[1]}, out[4];
        int32_t length;
        segmentArrowhead(view, segment2, rect.minX, rect.minY, out, length, rect.maxX);
        segmentBar(view, segment2, rect.minX, rect.minY, out, rect.maxY);
        offsetSegment(view, segment2, rect.minX, out);
    }
    return 0;
}
