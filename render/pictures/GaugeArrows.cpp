/*
 * Draws turn arrows, roundabout arrows and direction pointers into a rectangle. Builders write the
 * outline as points in fixed design units, advancing n where shapes are chained. fitPointsToRect
 * then scales those points in place, and the result is filled and outlined on the surface. Fitting
 * comes after all parts are built, because it works from the extent of the whole set. The
 * overloads that take a canvas wrap it in a surface for the length of the call.
 */
#include "render/pictures/GaugeArrows.h"

#include "os/core/FastMath.h"
#include "render/pictures/JunctionGeometry.h"
#include "render/pictures/PictureSurface.h"
#include "skin/SkinStyle.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

// Skin colour numbers of the turn-arrow colour sets, fill then outline.
constexpr uint32_t turnArrowColours[3][2] = {{21, 22}, {23, 24}, {25, 26}};

// A shape's points fit in at most these many; the builders never write more.
constexpr int32_t gaugeShapeCapacity = 133;

int32_t roundToInt(float v)
{
    // Halves go up for both signs: 2.5 becomes 3 and -2.5 becomes -2.
    return os::floorToInt(v + 0.5f);
}

float toRadians(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // Whole turns first: the design only needs the angle modulo a turn.
    if (degrees > 720 || degrees < -720)
        degrees = float(std::fmod(double(degrees), 360.0));
    return degrees * picturePi / 180;
}

// Rotates each design point about the origin and then moves it to (cx, cy). A quarter turn takes
// (700, 0) to about (0, 700), which is clockwise where y grows downwards.
void turned(gfx::Point* out, int32_t cx, int32_t cy, float r, const gfx::Point* design, int32_t n)
{
    const float c = os::fastCos(r), s = os::fastSin(r);
    for (int32_t i = 0; i < n; ++i) {
        const float x = float(design[i].x), y = float(design[i].y);
        out[i] = {roundToInt(float(cx) + x * c - y * s), roundToInt(float(cy) + x * s + y * c)};
    }
}

}  // namespace

void gaugeArrowColours(int32_t variant, uint32_t& outline, uint32_t& fill)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // An unknown variant or a missing skin gives a white fill with a black outline; the range test
    // also guards the table index.
    if (variant < 0 || variant > 2 || !style) {
        fill = Colour::white;
        outline = Colour::black;
        return;
    }
    fill = style->colour(turnArrowColours[variant][0]);
    outline = style->colour(turnArrowColours[variant][1]);
}

void wrapTwoPi(float& a)
{
    a = wrapByTurns(a, -pictureTwoPi, pictureTwoPi);
}

bool fitPointsToRect(gfx::Point* points, int32_t n, const gfx::Rect& rect)
{
    if (n < 1)
        return false;
    int32_t minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int32_t i = 1; i < n; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    // A shape without width or height would divide by zero below, so it is refused and its points
    // stay unchanged.
    if (maxX == minX || maxY == minY)
        return false;
    const float w = float(std::max<int64_t>(int64_t(rect.maxX) - rect.minX - 1, 0));
    const float h = float(std::max<int64_t>(int64_t(rect.maxY) - rect.minY - 1, 0));
    const float sx = float(int64_t(maxX) - minX), sy = float(int64_t(maxY) - minY);
    const float kx = w / sx, ky = h / sy;
    // The smaller factor keeps the proportions, and half of the spare room goes on each side. A
    // 1000 by 1000 shape in a usable area of 100 by 50 is scaled by 0.05 and moved 25 to the
    // right.
    const float k = kx < ky ? kx : ky;
    const float mx = (w - sx * k) * 0.5f, my = (h - sy * k) * 0.5f;
    for (int32_t i = 0; i < n; ++i) {
        points[i].x = rect.minX + roundToInt(float(int64_t(points[i].x) - minX) * k + mx);
        points[i].y = rect.minY + roundToInt(float(int64_t(points[i].y) - minY) * k + my);
    }
    return true;
}

// Appends five points: neck, barb, tip, barb, neck. With length 700, s 150 and h 350 the necks lie
// at x 350, the barbs 350 to each side and the tip at 875. The side with negative s comes first,
// so the outline must arrive along that side.
void appendRotatedHead(gfx::Point* points, int32_t& n, int32_t cx, int32_t cy, float r, int32_t length, int32_t s,
                       int32_t h)
{
    wrapTwoPi(r);
    const gfx::Point head[5] = {{length - h, -s}, {length - h, -h}, {length + h / 2, 0}, {length - h, h},
                                {length - h, s}};
    turned(points + n, cx, cy, r, head, 5);
    n += 5;
}

void buildTurnArrow(gfx::Point* points, int32_t& n, float a)
{
    wrapTwoPi(a);
    int32_t sign = 1;
    // Only positive angles are built; a negative one is made positive and mirrored at the end.
    if (a < 0) {
        sign = -1;
        a = -a;
    }
    const int32_t first = n;
    points[n++] = {-650, 613};
    for (int32_t i = 0; i <= 31; ++i) {
        const float t = a * float(i) / 31;
        points[n++] = {-roundToInt(650 * os::fastCos(t)), -roundToInt(650 * os::fastSin(t))};
    }
    // The head is centred at radius 500 and its necks are 150 to each side, so they line up with
    // the outer arc at 650 and the inner one at 350. Subtracting a quarter turn makes an angle of
    // 0 point straight up.
    appendRotatedHead(points, n, -os::floorToInt(500 * os::fastCos(a)), -os::floorToInt(500 * os::fastSin(a)),
                      a - picturePi / 2, 700, 150, 350);
    for (int32_t i = 31; i >= 0; --i) {
        const float t = a * float(i) / 31;
        points[n++] = {-roundToInt(350 * os::fastCos(t)), -roundToInt(350 * os::fastSin(t))};
    }
    points[n++] = {-350, 613};
    // Starts at first, so points that were in the buffer before this call are not mirrored.
    for (int32_t i = first; i < n; ++i)
        points[i].x *= sign;
}

void buildRoundaboutArrow(gfx::Point* points, int32_t& n, float a)
{
    // The angle at which a stem of half width 150 meets the circle of radius 600, since 150 / 600
    // is 0.25. Both arcs stop this far from the stem and from the exit, leaving a gap as wide as
    // the stem.
    const float delta = float(std::asin(0.25));
    wrapTwoPi(a);
    points[n++] = {-150, 613};
    for (int32_t i = 0; i <= 31; ++i) {
        // Runs from -pi + delta, at x -150 just above the stem's foot, to a - delta. The second
        // arc returns from a + delta to pi - delta at x 150.
        const float t = -picturePi + delta + (picturePi + a - 2 * delta) * float(i) / 31;
        points[n++] = {roundToInt(600 * os::fastSin(t)), -roundToInt(600 * os::fastCos(t))};
    }
    appendRotatedHead(points, n, 0, 0, a - picturePi / 2, 1000, 150, 350);
    for (int32_t i = 31; i >= 0; --i) {
        const float t = (picturePi - delta) + (a - picturePi + 2 * delta) * float(i) / 31;
        points[n++] = {roundToInt(600 * os::fastSin(t)), -roundToInt(600 * os::fastCos(t))};
    }
    points[n++] = {150, 613};
}

void appendCircle(gfx::Point* points, int32_t& n)
{
    for (int32_t i = 61; i >= 0; --i) {
        // The first and last of the 62 points are a full turn apart, so the circle closes on
        // itself.
        const float t = pictureTwoPi * float(i) / 61;
        points[n++] = {roundToInt(300 * os::fastSin(t)), roundToInt(300 * os::fastCos(t))};
    }
}

void buildPointer(gfx::Point* points, int32_t cx, int32_t cy, float r, int32_t length, int32_t s, int32_t h)
{
    wrapTwoPi(r);
    // The shaft starts at the pivot and ends at length - h, where the head begins; s is half the
    // shaft's width and h half the head's.
    const gfx::Point design[7] = {{0, -s}, {length - h, -s}, {length - h, -h}, {length, 0},
                                  {length - h, h}, {length - h, s}, {0, s}};
    turned(points, cx, cy, r, design, 7);
}

void drawTurnArrow(PictureSurface& surface, const gfx::Rect& rect, float radians, uint32_t fill, uint32_t outline)
{
    gfx::Point points[turnArrowPoints] = {};
    int32_t n = 0;
    buildTurnArrow(points, n, radians);
    if (fitPointsToRect(points, n, rect))
        surface.fillPolygonOutlined(points, n, fill, outline);
}

void drawRoundaboutGaugeArrow(PictureSurface& surface, const gfx::Rect& rect, float radians, uint32_t fill,
                              uint32_t hole, uint32_t outline)
{
    // The arrow takes 1 + 32 + 5 + 32 + 1 = 71 points and the circle 62, which fills the 133
    // entries exactly.
    gfx::Point points[gaugeShapeCapacity] = {};
    int32_t n = 0;
    buildRoundaboutArrow(points, n, radians);
    const int32_t countA = n;
    appendCircle(points, n);
    // Arrow and circle are fitted together, so the hole stays in the middle of the ring.
    if (!fitPointsToRect(points, n, rect))
        return;
    surface.fillPolygonOutlined(points, countA, fill, outline);
    // The head from the last point of the first arc to the first of the second.
    surface.fillPolygon(points + 32, 7, fill);
    surface.drawPolyline(points + 32, 7, outline);
    // Painted last so that the hole lies on top of the arrow's fill.
    surface.fillPolygonOutlined(points + countA, n - countA, hole, outline);
}

void drawTurnArrowDegrees(PictureSurface& surface, const gfx::Rect& rect, float degrees, int32_t variant)
{
    uint32_t outline = 0, fill = 0;
    gaugeArrowColours(variant, outline, fill);
    drawTurnArrow(surface, rect, toRadians(degrees), fill, outline);
}

void drawManoeuvreGaugeArrow(PictureSurface& surface, const gfx::Rect& rect, float degrees, int32_t turnClass,
                             int32_t variant, uint32_t holeColour)
{
    // Classes outside 0 to 10 draw nothing. Within them only class 7 gets the roundabout shape and
    // uses holeColour.
    if (turnClass < 0 || turnClass > 10)
        return;
    uint32_t outline = 0, fill = 0;
    gaugeArrowColours(variant, outline, fill);
    const float radians = toRadians(degrees);
    if (turnClass == 7)
        drawRoundaboutGaugeArrow(surface, rect, radians, fill, holeColour, outline);
    else
        drawTurnArrow(surface, rect, radians, fill, outline);
}

void drawDirectionPointer(PictureSurface& surface, const gfx::Rect& rect, float bearing, int32_t variant)
{
    uint32_t outline = 0, fill = 0;
    gaugeArrowColours(variant, outline, fill);
    gfx::Point points[pointerPoints] = {};
    // The pointer is designed along +x, so 90 degrees are taken off to make bearing 0 point up and
    // bearing 90 point right.
    buildPointer(points, 0, 0, toRadians(bearing - 90), 700, 150, 350);
    if (fitPointsToRect(points, pointerPoints, rect))
        surface.fillPolygonOutlined(points, pointerPoints, fill, outline);
}

void drawScaledPointer(PictureSurface& surface, const gfx::Rect& rect, float bearing, int32_t percent,
                       uint32_t outline, uint32_t fill)
{
    const int32_t p = std::clamp(percent, 0, 100);
    gfx::Point points[pointerPoints] = {};
    // The length runs from 350 at 0 percent to 700 at 100; 50 percent gives 525. At 350 the head
    // takes up the whole length and no shaft is left. Since the result is fitted to the rectangle,
    // the percentage changes the proportions and not just the size.
    buildPointer(points, 0, 0, toRadians(bearing - 90), 350 + (p * 350) / 100, 150, 350);
    if (fitPointsToRect(points, pointerPoints, rect))
        surface.fillPolygonOutlined(points, pointerPoints, fill, outline);
}

void drawTurnArrowDegrees(os::Canvas& canvas, const gfx::Rect& rect, float degrees, int32_t variant)
{
    CanvasSurface surface(canvas);
    drawTurnArrowDegrees(surface, rect, degrees, variant);
}

void drawManoeuvreGaugeArrow(os::Canvas& canvas, const gfx::Rect& rect, float degrees, int32_t turnClass,
                             int32_t variant, uint32_t holeColour)
{
    CanvasSurface surface(canvas);
    drawManoeuvreGaugeArrow(surface, rect, degrees, turnClass, variant, holeColour);
}

void drawDirectionPointer(os::Canvas& canvas, const gfx::Rect& rect, float bearing, int32_t variant)
{
    CanvasSurface surface(canvas);
    drawDirectionPointer(surface, rect, bearing, variant);
}

void drawScaledPointer(os::Canvas& canvas, const gfx::Rect& rect, float bearing, int32_t percent, uint32_t outline,
                       uint32_t fill)
{
    CanvasSurface surface(canvas);
    drawScaledPointer(surface, rect, bearing, percent, outline, fill);
}

}  // namespace render
