/*
 * Draws the picture of one manoeuvre, the roads first and the arrow over them.
 * drawManoeuvrePicture sets up a plane 1000 units wide with the rectangle's proportions and takes
 * one of three ways: U-turns have a fixed shape around the window's centre, roundabouts add a
 * ring, and the other classes join a tail and an exit arrow at the junction. For the last two,
 * prepareBranchAngles must run before placeJunctionCentre, which works from the prepared exit
 * angle. The resulting shift goes to each drawing step, so that roads, ring and arrow coincide.
 */
#include "render/pictures/ManoeuvrePictures.h"

#include "os/core/FastMath.h"
#include "render/pictures/PictureSurface.h"
#include "render/pictures/ScreenWideLine.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr double halfPi = double(picturePi) / 2;

// Whether the exit plane angle leaves the way it came in.
bool exitIsEntry(float e)
{
    // 0.1 radians is under 6 degrees, far less than the 30 that prepareBranchAngles keeps between
    // any other exit and the approach, so it only absorbs rounding.
    return std::fabs(double(e) + halfPi) <= 0.1;
}

// The square of radius r around the centre in pixels, its longer side shortened.
void squareInPixels(const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift, int32_t r, gfx::Point& p0,
                    gfx::Point& p1)
{
    gfx::Point corners[2] = {{-r, r}, {r, -r}};
    fitToPicture(corners, 2, rect, shift, m);
    p0 = corners[0];
    p1 = corners[1];
    const int64_t w = int64_t(p1.x) - p0.x, h = int64_t(p1.y) - p0.y;
    // Rounding can make the fitted sides differ; the first corner is held and the longer side cut,
    // so 41 by 40 becomes 40 by 40 and the circle stays round.
    if (w < h)
        p1.y = int32_t(p0.y + w);
    else
        p1.x = int32_t(p0.x + h);
}

int64_t pixelSide(int32_t lo, int32_t hi)
{
    return std::max<int64_t>(int64_t(hi) - lo, 0);
}

}  // namespace

float wrapRadiansPositive(float a)
{
    return wrapByTurns(a, 0, pictureTwoPi);
}

// Gives the number of chords for the arc: 1 up to 60 degrees, 7 from 180 on, 4 between, with a
// tolerance against rounding at both limits. The eight-point array in drawRoundaboutArrow relies
// on 7 being the largest.
int32_t roundaboutSegments(float phi)
{
    const double turn = std::fabs(double(phi));
    if (turn - double(picturePi) / 3 <= 1e-5)
        return 1;
    if (turn - double(picturePi) >= -1e-5)
        return 7;
    return 4;
}

// Returns how far the junction moves from the window's centre; an exit to the right moves it left,
// and the reverse. base is the room kept on the side away from the exit, q half the diagonal of
// the arrow head with its margin. For 500 by 500 metrics outside a roundabout, base is 181 and q
// 200, as used in the examples below.
gfx::Point placeJunctionCentre(float e, int32_t turnClass, const PictureMetrics& m)
{
    const int32_t X = m.halfWidth, Y = m.halfHeight;
    int32_t base = m.shaftHalf + 2 * m.roadHalf;
    int32_t extra = 0;
    if (turnClass == roundaboutTurnClass) {
        if (exitIsEntry(e))
            return {0, Y - base - m.ringRadius};
        extra = m.ringRadius;
        base += m.ringRadius;
    }
    const float s = float(std::fabs(double(os::fastSin(e))));
    const float co = float(std::fabs(double(os::fastCos(e))));
    const int32_t hl = m.headLength + m.roadHalf;
    const int32_t q = int32_t(os::hypot(2 * m.headHalf, hl)) / 2;
    const float quarter = picturePi / 2;
    if (e < 0) {
        // An exit straight down has no horizontal room to share out: no shift.
        if (co == 0)
            return {0, 0};
        const int32_t ya = 2 * Y - base - q;
        const int32_t xa = 2 * X - base - q;
        // t is the drop of the exit over the full width. If the height allows less, the height
        // limits the exit and x centres what remains. At -60 degrees t is about 1072 against ya =
        // 619, t2 is 357, v is 557, and the shift becomes (-188, 319).
        const int32_t t = truncToInt(float(xa) * s / co);
        int32_t x = X - base;
        if (ya < t) {
            const int32_t t2 = s == 0 ? 0 : truncToInt(float(ya) * co / s);
            const int32_t v = std::max(t2 + q, base);
            x = (v - base) / 2;
        }
        if (e > -quarter)
            x = -x;
        return {x, Y - base};
    }
    // Solves for one length r shared by the tail and the exit's shaft: endMargin + extra + r below
    // the junction and (extra + r + hl / 2) * s + q above it add up to 2 * Y. Straight ahead, r =
    // (745 - 141) / 2 = 302 and the vertical shift is -143.
    const int32_t r = truncToInt((float(2 * Y - m.endMargin - extra - q) - float(extra + hl / 2) * s) / (1 + s));
    const int32_t v = std::max(truncToInt(float(extra + r + hl / 2) * co + float(q)), base);
    // The exit would be too wide, so the width decides: the junction goes to distance base from
    // the side, and y is the height the exit needs. A right turn asks for v = 1086 against 819 and
    // gets the shift (-319, 300).
    if (2 * X - base < v) {
        if (co == 0)
            return {0, 0};
        int32_t x = X - base;
        const int32_t t = 2 * X - base - q;
        int32_t y = truncToInt(float(t) * s / co) + q;
        if (y <= base)
            y = base;
        if (e < quarter)
            x = -x;
        return {x, Y - y};
    }
    int32_t x = (v - base) / 2;
    if (e < quarter)
        x = -x;
    return {x, r - Y + extra + m.endMargin};
}

void drawArrowTail(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                   int32_t top, uint32_t colour)
{
    // The tail ends top below the junction: 0 at a plain one, ringRadius at a roundabout. The
    // ellipse rounds that end and so covers the joint with the next part of the arrow.
    const int32_t a = m.shaftHalf, bottom = m.endMargin - m.halfHeight - shift.y;
    gfx::Point quad[4] = {{a, bottom}, {-a, bottom}, {-a, -top}, {a, -top}};
    fitToPicture(quad, 4, rect, shift, m);
    surface.setWideEdges(true);
    surface.fillPolygon(quad, 4, colour);
    surface.setWideEdges(false);
    const gfx::Point p = quad[2], q = quad[3];
    const int32_t r = (q.x - p.x) / 2;
    surface.fillEllipse(p.x - 1, p.y - r - 1, q.x + 2, q.y + r + 2, colour);
}

void drawExitArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                   float e, int32_t start, uint32_t colour, bool roundStart)
{
    const BorderLines borders = makeBorderLines(m.halfWidth, m.halfHeight, shift);
    const float d = float(m.roadHalf);
    gfx::Point l, rt;
    borderHit(l, leftEdgeLine(e, d), e, borders, shift, m);
    borderHit(rt, rightEdgeLine(e, d), e, borders, shift, m);
    squareRoadEnd(l, rt, e);
    // The middle of the road's squared end gives the arrow its direction and length, so the arrow
    // keeps to the middle of the road.
    const int64_t ex = (int64_t(l.x) + rt.x) / 2, ey = (int64_t(l.y) + rt.y) / 2;
    const int64_t n = os::hypot(int32_t(std::clamp<int64_t>(ex, INT32_MIN, INT32_MAX)),
                                int32_t(std::clamp<int64_t>(ey, INT32_MIN, INT32_MAX)));
    if (n == 0)
        return;
    // The tip stays endMargin short of the road's end. On a very short road the length stops at 0
    // and the head begins at the junction.
    const int64_t length = std::max<int64_t>(n - m.endMargin - m.headLength, 0);
    auto along = [&](int64_t v) { return gfx::Point{int32_t(ex * v / n), int32_t(ey * v / n)}; };
    auto across = [&](int64_t v) { return gfx::Point{int32_t(-(ey * v) / n), int32_t((ex * v) / n)}; };
    auto plus = [](gfx::Point p, gfx::Point q) { return gfx::Point{p.x + q.x, p.y + q.y}; };
    auto minus = [](gfx::Point p, gfx::Point q) { return gfx::Point{p.x - q.x, p.y - q.y}; };
    const gfx::Point b = along(length), s = along(start), t = along(m.headLength);
    const gfx::Point sa = across(m.shaftHalf), sb = across(m.headHalf);
    gfx::Point arrow[7] = {plus(s, sa), plus(b, sa), plus(b, sb), plus(b, t), minus(b, sb), minus(b, sa), minus(s, sa)};
    fitToPicture(arrow, 7, rect, shift, m);
    surface.setWideEdges(true);
    surface.fillPolygon(arrow, 7, colour);
    surface.setWideEdges(false);
    if (!roundStart)
        return;
    const gfx::Point h{(arrow[6].x - arrow[0].x) / 2, (arrow[6].y - arrow[0].y) / 2};
    const gfx::Point c{arrow[0].x + h.x, arrow[0].y + h.y};
    const int32_t r = int32_t(os::hypot(h.x, h.y));
    surface.fillEllipse(c.x - r - 1, c.y - r - 1, c.x + r + 2, c.y + r + 2, colour);
}

void drawJunctionArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                       float e, uint32_t colour)
{
    drawArrowTail(surface, rect, m, shift, 0, colour);
    drawExitArrow(surface, rect, m, shift, e, 0, colour, false);
}

void drawUTurnRoads(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, uint32_t roadColour,
                    uint32_t edgeColour)
{
    // Each stub rises headLength above the window's bottom, and its middle lies roadHalf +
    // uTurnHalfGap from the axis, where buildUTurnArrow puts its legs.
    const int32_t u = m.uTurnHalfGap, d2 = 2 * m.roadHalf, Y = m.halfHeight, top = m.headLength - Y;
    gfx::Point stubs[2][4] = {{{u, -Y}, {u, top}, {u + d2, top}, {u + d2, -Y}},
                              {{-u, -Y}, {-u, top}, {-d2 - u, top}, {-d2 - u, -Y}}};
    for (auto& stub : stubs) {
        fitToPicture(stub, 4, rect, {0, 0}, m);
        surface.fillPolygon(stub, 4, roadColour);
    }
    // The first loop has already turned the points into pixels. The line runs up, across and down,
    // leaving the bottom open.
    for (auto& stub : stubs)
        surface.drawPolyline(stub, 4, edgeColour);
}

// The offset is added before the rotation, so tx counts along the head's own direction: with r =
// -pi / 2 a point (x, y) goes to (y, -x), and a larger tx lowers the head.
void appendArrowHead(std::vector<gfx::Point>& points, int32_t tx, int32_t ty, float r, const PictureMetrics& m)
{
    const int32_t a = m.shaftHalf, b = m.headHalf, c = m.headLength;
    const gfx::Point head[6] = {{0, -a}, {0, -b}, {c, -1}, {c, 1}, {0, b}, {0, a}};
    const float cr = os::fastCos(r), sr = os::fastSin(r);
    for (const gfx::Point& p : head) {
        const float x = float(p.x + tx), y = float(p.y + ty);
        points.push_back({os::floorToInt(x * cr - y * sr + 0.5f), os::floorToInt(x * sr + y * cr + 0.5f)});
    }
}

// Builds one closed outline: up the entry leg, over the outer arc, round the head, back along the
// inner arc and down, 1 + 16 + 6 + 6 + 1 = 30 points. The entry leg stands at x = 0 and the head
// at -2 * k until the shift by k centres them; the right-hand class is the mirror image.
void buildUTurnArrow(std::vector<gfx::Point>& points, const gfx::Rect& rect, const PictureMetrics& m,
                     int32_t turnClass)
{
    const int32_t a = m.shaftHalf, k = m.roadHalf + m.uTurnHalfGap;
    // The top of the outer arc, y0 + ro, stays shaftHalf below the window's edge: with 500 by 500
    // metrics k is 221, y0 137 and ro 292, which puts the top at 429.
    const int32_t y0 = m.halfHeight - 2 * a - k, ro = a + k, ri = k - a;
    points.clear();
    points.reserve(30);
    points.push_back({a, m.endMargin - m.halfHeight});
    for (int32_t i = 0; i <= 15; ++i) {
        const float t = picturePi * float(i) / 15;
        points.push_back({os::floorToInt(float(-k) + float(ro) * os::fastCos(t) + 0.5f),
                          os::floorToInt(float(y0) + float(ro) * os::fastSin(t) + 0.5f)});
    }
    const size_t head = points.size();
    appendArrowHead(points, m.uTurnHalfGap, 0, -picturePi / 2, m);
    for (size_t i = head; i < points.size(); ++i)
        points[i].x -= 2 * k;
    for (int32_t i = 5; i >= 0; --i) {
        const float t = picturePi * float(i) / 5;
        points.push_back({os::floorToInt(float(-k) + float(ri) * os::fastCos(t) + 0.5f),
                          os::floorToInt(float(y0) + float(ri) * os::fastSin(t) + 0.5f)});
    }
    points.push_back({-a, m.endMargin - m.halfHeight});
    for (gfx::Point& p : points) {
        p.x += k;
        if (turnClass == uTurnRightClass)
            p.x = -p.x;
    }
    fitToPicture(points.data(), int32_t(points.size()), rect, {0, 0}, m);
}

void drawUTurnArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, int32_t turnClass,
                    uint32_t colour)
{
    std::vector<gfx::Point> points;
    buildUTurnArrow(points, rect, m, turnClass);
    surface.fillPolygon(points.data(), int32_t(points.size()), colour);
}

void drawRoundaboutRing(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                        uint32_t roadColour, uint32_t edgeColour)
{
    gfx::Point p0, p1;
    squareInPixels(rect, m, shift, m.ringRadius + m.roadHalf, p0, p1);
    surface.fillEllipseOutlined(p0.x, p0.y, p1.x, p1.y, roadColour, edgeColour);
    // The inner circle has to follow the outer one, whose fill would cover it.
    squareInPixels(rect, m, shift, m.ringRadius - m.roadHalf, p0, p1);
    surface.fillEllipseOutlined(p0.x, p0.y, p1.x, p1.y, 0, edgeColour);
}

void drawRoundaboutArrow(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                         float e, uint32_t colour, bool leftHandTraffic)
{
    // phi is the way round the ring from its lowest point, counter-clockwise when positive.
    // Left-hand traffic goes the other way round: an exit to the left gives 270 degrees, or 270 -
    // 360 = -90, and so 7 chords or 4.
    float phi = wrapRadiansPositive(e + picturePi / 2);
    if (leftHandTraffic)
        phi -= pictureTwoPi;
    const int32_t segments = roundaboutSegments(phi);
    const float radius = float(m.ringRadius);
    gfx::Point arc[8];
    for (int32_t i = 0; i <= segments; ++i) {
        const float t = phi * float(i) / float(segments);
        arc[i] = {os::floorToInt(radius * os::fastSin(t) + 0.5f), os::floorToInt(-radius * os::fastCos(t) + 0.5f)};
    }
    fitToPicture(arc, segments + 1, rect, shift, m);
    // The line width is needed in pixels, so the scale is worked out here: 100 by 100 pixels give
    // k = 0.1, and a shaftHalf of 71 gives a width of 16.
    const float kx = float(pixelSide(rect.minX, rect.maxX)) / float(2 * m.halfWidth);
    const float ky = float(pixelSide(rect.minY, rect.maxY)) / float(2 * m.halfHeight);
    const float k = kx < ky ? kx : ky;
    LineStyle line;
    line.width = truncToInt(double(float(m.shaftHalf) * k) * 2.0 + 2.0);
    line.colour = colour;
    drawScreenWideLine(surface, arc, segments + 1, line);
    drawArrowTail(surface, rect, m, shift, m.ringRadius, colour);
    drawExitArrow(surface, rect, m, shift, e, m.ringRadius, colour, true);
}

void drawRoundaboutReturn(PictureSurface& surface, const gfx::Rect& rect, const PictureMetrics& m, gfx::Point shift,
                          uint32_t colour)
{
    gfx::Point outer0, outer1, inner0, inner1;
    squareInPixels(rect, m, shift, m.ringRadius + m.shaftHalf, outer0, outer1);
    squareInPixels(rect, m, shift, m.ringRadius - m.shaftHalf, inner0, inner1);
    surface.fillEllipse(outer0.x, outer0.y, outer1.x, outer1.y, colour);
    drawExitArrow(surface, rect, m, shift, approachAngle, 0, colour, false);
    // Drawn last because the return arrow's shaft starts at the centre and would otherwise run
    // across the inner circle.
    surface.fillEllipseOutlined(inner0.x, inner0.y, inner1.x, inner1.y, 0, colour);
}

void drawManoeuvrePicture(PictureSurface& surface, const gfx::Rect& rect, float turnAngle, bool leftHandTraffic,
                          int32_t turnClass, const uint32_t* branchAngles, uint32_t roadColour, uint32_t edgeColour,
                          uint32_t arrowColour, uint32_t)
{
    const int64_t w = pixelSide(rect.minX, rect.maxX), h = pixelSide(rect.minY, rect.maxY);
    if (w < 2 || h < 2 || turnClass < 0 || turnClass > largestTurnClass)
        return;
    // 200 by 100 pixels give a half height of 250. The limits refuse a height that rounds to 0 and
    // one too large to be doubled comfortably within int32.
    const int64_t halfHeight = h * 500 / w;
    if (halfHeight < 1 || halfHeight > INT32_MAX / 4)
        return;
    const PictureMetrics m(500, int32_t(halfHeight));

    if (turnClass == uTurnRightClass || turnClass == uTurnLeftClass) {
        drawUTurnRoads(surface, rect, m, roadColour, edgeColour);
        drawUTurnArrow(surface, rect, m, turnClass, arrowColour);
        return;
    }
    // Class 0 goes straight ahead whatever angle comes with it, and so does an angle that is not
    // finite.
    float e = turnClass == 0 || !std::isfinite(turnAngle) ? 0.0f : turnAngle;
    std::vector<float> branches;
    // Roads are packed from the low byte up in steps of two degrees; 0xFF ends the list, and a
    // null pointer gives an empty one. 0xFFFF872D holds 45 and 135, thus 90 and 270 degrees, a
    // road to the right and one to the left.
    const uint32_t word = branchAngles ? *branchAngles : 0xFFFFFFFFu;
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t byte = (word >> (8 * i)) & 0xFF;
        if (byte == 0xFF)
            break;
        branches.push_back(float(2 * byte));
    }
    prepareBranchAngles(branches, e);
    const gfx::Point shift = placeJunctionCentre(e, turnClass, m);
    if (turnClass == roundaboutTurnClass) {
        drawJunctionRoads(surface, rect, m, shift, branches, e, roadColour, edgeColour, m.ringRadius);
        if (exitIsEntry(e)) {
            drawRoundaboutReturn(surface, rect, m, shift, arrowColour);
            return;
        }
        drawRoundaboutRing(surface, rect, m, shift, roadColour, edgeColour);
        drawRoundaboutArrow(surface, rect, m, shift, e, arrowColour, leftHandTraffic);
        return;
    }
    drawJunctionRoads(surface, rect, m, shift, branches, e, roadColour, edgeColour, 0);
    drawJunctionArrow(surface, rect, m, shift, e, arrowColour);
}

void drawManoeuvrePicture(os::Canvas& canvas, const gfx::Rect& rect, float turnAngle, bool leftHandTraffic,
                          int32_t turnClass, const uint32_t* branchAngles, uint32_t roadColour, uint32_t edgeColour,
                          uint32_t arrowColour, uint32_t arrowEdgeColour)
{
    CanvasSurface surface(canvas);
    drawManoeuvrePicture(surface, rect, turnAngle, leftHandTraffic, turnClass, branchAngles, roadColour, edgeColour,
                         arrowColour, arrowEdgeColour);
}

void ManoeuvrePictureRenderer::paint(os::Canvas& canvas, gfx::Rect rect, float heading, uint8_t flag,
                                     uint32_t maneuverType, const uint32_t* otherRoads, uint32_t roadColour,
                                     uint32_t roadEdgeColour, uint32_t arrowFillColour, uint32_t arrowEdgeColour)
{
    drawManoeuvrePicture(canvas, rect, heading, flag != 0, int32_t(maneuverType), otherRoads, roadColour,
                         roadEdgeColour, arrowFillColour, arrowEdgeColour);
}

void installManoeuvrePictures()
{
    // The painter is handed over as a bare pointer, so the object is static to outlive this call;
    // calling again registers the same one.
    static ManoeuvrePictureRenderer renderer;
    setManoeuvrePainter(&renderer);
}

}  // namespace render
