/*
 * Converts between map points and screen pixels for flat, tilted and globe views, and answers
 * questions built on that: the visible area, sizes, touch tolerances and dragging. A point going
 * to the screen becomes an offset from the centre, is turned, put into perspective when tilted,
 * and scaled about the centre pixel; screenToMapEx undoes these steps in reverse order. Every
 * transform reads the view's centre, its sine and cosine, the rotation factors, the scale and the
 * perspective distances, so these must agree with each other beforehand. Ground y grows northward
 * and pixel rows grow downward, hence the changes of sign.
 */
#include "gfx/geometry/Rect.h"
#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Points near the horizon can project far outside 32 bits. Holding them at the limit keeps them on
// their own side of the screen, where a plain cast would wrap them to the other.
int32_t saturateToInt32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// a * b / c in 64 bits, rounding toward zero; 0 for a zero divisor.
int64_t scaleBy(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    // Nearly every screen position's product fits 64 bits: divide there, which gives the
    // same quotient without the slow 128-bit division (c = -1 could overflow it).
    int64_t product;
    if (!__builtin_mul_overflow(a, b, &product) && c != -1)
        return product / c;
    __int128 p = __int128(a) * b / c;
    return p > INT64_MAX ? INT64_MAX : p < INT64_MIN ? INT64_MIN : int64_t(p);
}

// Marks a pixel beside the globe. Its y is a half turn, twice the largest latitude, so it cannot
// be mistaken for a real answer.
const gfx::Point offGlobePoint{0, 1 << 30};

// Ground offsets of pixels near the horizon grow without bound; beyond 2^40 units (far off
// any map) they are held, so the rotation that follows cannot overflow.
int64_t clampGround(int64_t v)
{
    const int64_t limit = int64_t(1) << 40;
    return v > limit ? limit : v < -limit ? -limit : v;
}

// mapToScreenEx for a view that is neither a globe nor tilted and has a scale, with the
// view's numbers read once: the loops that project many points run without the tests for
// the other views and without reading the view again after each point they write.
struct FlatProjection {
    // The numbers are copied, so a projection must be built anew after the view changes.
    explicit FlatProjection(const MapView& view)
        : centerX(view.centerX)
        , centerY(view.centerY)
        , cosLatitude(view.cosCenterLat)
        , turned(view.rotation != 0)
        , rotationCos(view.rotationCos)
        , rotationSin(view.rotationSin)
        , pixels(view.pixels)
        , units(view.units)
        , pixelX(view.centerPixelX)
        , pixelY(view.centerPixelY)
    {
    }

    // Without a turn and with a positive scale, the products of at stay below 2^63 (the
    // offsets below 2^32, the cosine at most 2^15 and pixels at most 2^31 in size), so the
    // plain division gives scaleBy's quotient.
    bool dividesPlainly() const { return !turned && units > 0 && cosLatitude >= -32768 && cosLatitude <= 32768; }

    // With centre x 1000, cosine 16384 and 10 pixels per 5 units, x 1200 is 200 units of
    // longitude, 100 of ground, and lands 200 pixels right of the centre pixel.
    gfx::Point atUpright(int32_t x, int32_t y) const
    {
        const int64_t d1 = (int64_t(x) - centerX) * cosLatitude / 32768;
        const int64_t d2 = int64_t(y) - centerY;
        return {saturateToInt32(pixelX + d1 * pixels / units), saturateToInt32(pixelY - d2 * pixels / units)};
    }

    gfx::Point at(int32_t x, int32_t y) const
    {
        // viewOffset and rotateGround of a flat view.
        const int64_t d1 = (int64_t(x) - centerX) * cosLatitude / 32768;
        const int64_t d2 = int64_t(y) - centerY;
        int64_t rx = d1, ry = d2;
        if (turned) {
            rx = (d1 * rotationCos - d2 * rotationSin) >> 10;
            ry = (d1 * rotationSin + d2 * rotationCos) >> 10;
        }
        return {saturateToInt32(pixelX + scaleBy(rx, pixels, units)), saturateToInt32(pixelY - scaleBy(ry, pixels, units))};
    }

    int32_t centerX, centerY, cosLatitude;
    bool turned;
    int32_t rotationCos, rotationSin, pixels, units, pixelX, pixelY;
};

}  // namespace

// Expects projectsFlat to hold, as neither tilt nor globe is looked at here. The choice of formula
// is made once, outside the loop.
void MapView::mapFlatToScreen(const gfx::Point* points, int32_t n, gfx::Point* out) const
{
    const FlatProjection flat(*this);
    if (flat.dividesPlainly()) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = flat.atUpright(points[i].x, points[i].y);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = flat.at(points[i].x, points[i].y);
}

namespace {

// Each point is read before the slot it may share with an earlier output is written.
template <typename Project>
uint32_t projectOnce(const gfx::Point* points, int32_t n, gfx::Point* out, Project&& project)
{
    if (n <= 0)
        return 0;
    gfx::Point last = project(points[0]);
    out[0] = last;
    uint32_t kept = 1;
    // Only neighbours are compared, so a pixel that comes back later is kept again: A, A, B, A
    // gives three points. The kept count cannot overtake i, which is what lets out be points
    // itself.
    for (int32_t i = 1; i < n; ++i) {
        const gfx::Point p = project(points[i]);
        if (p == last)
            continue;
        out[kept++] = p;
        last = p;
    }
    return kept;
}

}  // namespace

uint32_t MapView::mapFlatToScreenOnce(const gfx::Point* points, int32_t n, gfx::Point* out) const
{
    const FlatProjection flat(*this);
    if (flat.dividesPlainly())
        return projectOnce(points, n, out, [&flat](const gfx::Point& p) { return flat.atUpright(p.x, p.y); });
    return projectOnce(points, n, out, [&flat](const gfx::Point& p) { return flat.at(p.x, p.y); });
}

gfx::Point MapView::groundOffset(const gfx::Point& point) const
{
    gfx::Point g;
    groundOffset(point, g.x, g.y);
    return g;
}

void MapView::groundOffset(const gfx::Point& point, int32_t& gx, int32_t& gy) const
{
    // The longitude difference is not wrapped here, unlike on the globe: a point across the date
    // line comes out almost a whole turn away.
    gx = saturateToInt32((int64_t(point.x) - centerX) * cosCenterLat / 32768);
    gy = saturateToInt32(int64_t(point.y) - centerY);
}

// Undoes groundOffset: with a cosine of 16384, 100 units of ground are 200 units of longitude.
// Both directions truncate, so a round trip can be off by a little.
gfx::Point MapView::fromGroundOffset(int32_t gx, int32_t gy) const
{
    // At a pole the cosine is 0 and no ground length is a longitude: x stays.
    int64_t dx = cosCenterLat == 0 ? 0 : int64_t(gx) * 32768 / cosCenterLat;
    return {saturateToInt32(centerX + dx), saturateToInt32(int64_t(centerY) + gy)};
}

int32_t MapView::scaleByCosLatitude(int32_t n) const
{
    return int32_t((int64_t(cosCenterLat) * n) / 32768);
}

// On a flat map the offset is in map units. On the globe it is the orthographic projection on a
// sphere of radius 2^30, the product of two sines scaled by 32768. Points on the far side get an
// offset too, so callers must ask isOnVisibleHemisphere first.
void MapView::viewOffset(int32_t x, int32_t y, int64_t& d1, int64_t& d2) const
{
    if (!isGlobe()) {
        d1 = (int64_t(x) - centerX) * cosCenterLat / 32768;
        d2 = int64_t(y) - centerY;
        return;
    }
    // Wrapping takes the shorter way round, so points just across the date line stay near the
    // centre.
    int32_t dl = wrapLongitude(int64_t(x) - centerX);
    int32_t sdl, cdl, sy, cy;
    sinCosMapAngle(dl, sdl, cdl);
    sinCosMapAngle(std::clamp(y, -quarterTurn, quarterTurn), sy, cy);
    d1 = int64_t(cy) * sdl;
    // The second term is a product of three scaled factors; one division by 32768 brings it to the
    // size of the first before they are subtracted.
    d2 = int64_t(cosCenterLat) * sy - (int64_t(sinCenterLat) * (int64_t(cy) * cdl)) / 32768;
}

// The factors are scaled by 1024, which the shift removes. At 90 degrees, with cosine 0 and sine
// 1024, a point 100 north turns into one 100 to the left.
void MapView::rotateGround(int64_t d1, int64_t d2, int64_t& rx, int64_t& ry) const
{
    rx = (d1 * rotationCos - d2 * rotationSin) >> 10;
    ry = (d1 * rotationSin + d2 * rotationCos) >> 10;
}

// Inline into mapToScreenEx and the globe's one-pass projection, which ask it for every point.
[[gnu::always_inline]] inline void MapView::offsetToScreen(int64_t d1, int64_t d2, gfx::Point& out) const
{
    int64_t rx = d1, ry = d2;
    if (rotation != 0)
        rotateGround(d1, d2, rx, ry);
    // Both offsets shrink with the distance from the eye. With t 1000 and k 800, the offset (500,
    // 1000) has depth 2000 and becomes (250, 400). However far away a point is, its row stays
    // below k, the horizon.
    if (isTilted()) {
        int64_t t = eyeDistanceUnits, k = horizonUnits;
        // A point level with the eye or behind it has no image: the divisor would be zero or
        // negative. It passes on without perspective, and projectSegment rejects such ends
        // beforehand.
        if (ry > -t) {
            int64_t depth = t + ry;
            int64_t px = scaleBy(rx, t, depth);
            ry = scaleBy(ry, k, depth);
            rx = px;
        }
    }
    out = {saturateToInt32(centerPixelX + scaleBy(rx, pixels, units)),
           saturateToInt32(centerPixelY - scaleBy(ry, pixels, units))};
}

void MapView::mapToScreenEx(int32_t x, int32_t y, bool relative, gfx::Point& out) const
{
    // A shortcut for the commonest view, with the same result as the general path below.
    if (!relative && projectsFlat()) {
        out = FlatProjection(*this).at(x, y);
        return;
    }
    int64_t d1, d2;
    viewOffset(x, y, d1, d2);
    if (units <= 0) {
        // Without a scale every point falls on the centre pixel.
        out = relative ? gfx::Point{0, 0} : centerPixel();
        return;
    }
    // A relative result is the bare pixel offset from the centre, before rotation, tilt and the
    // centre pixel come in.
    if (relative) {
        out = {saturateToInt32(scaleBy(d1, pixels, units)), saturateToInt32(-scaleBy(d2, pixels, units))};
        return;
    }
    offsetToScreen(d1, d2, out);
}


gfx::Point MapView::mapToScreen(const gfx::Point& p) const
{
    gfx::Point out;
    mapToScreenEx(p.x, p.y, false, out);
    return out;
}

// Without a scale the answer is the map centre. In relative mode px and py are offsets from the
// centre in the unturned view, so perspective and rotation are skipped.
void MapView::screenToMapEx(int32_t px, int32_t py, bool relative, gfx::Point& out) const
{
    if (pixels <= 0) {
        out = {centerX, centerY};
        return;
    }
    int64_t dx, dy;
    if (relative) {
        dx = scaleBy(px, units, pixels);
        dy = scaleBy(-int64_t(py), units, pixels);
    } else {
        dx = scaleBy(int64_t(px) - centerPixelX, units, pixels);
        dy = scaleBy(int64_t(centerPixelY) - py, units, pixels);
    }
    dx = clampGround(dx);
    dy = clampGround(dy);
    int64_t x = dx, y = dy;
    if (!relative) {
        // On the horizon row the divisor k - dy is zero, so perspective is left out there. Rows
        // above it would give points behind the eye; visibleArea and panByScreenDrag therefore
        // limit their rows first.
        bool perspective = isTilted() && dy != horizonUnits;
        int64_t t = eyeDistanceUnits, k = horizonUnits;
        if (perspective) {
            // Solves the perspective step for the ground: with t 1000 and k 800, the offset (250,
            // 400) gives back (500, 1000).
            x = clampGround(scaleBy(dx, k, k - dy));
            y = clampGround(scaleBy(dy, t, k - dy));
        }
        if (rotation != 0) {
            int64_t rx = x, ry = y;
            // The turn of rotateGround with the sine's sign reversed, applied after the
            // perspective because the forward path turns first.
            x = (rx * rotationCos + ry * rotationSin) >> 10;
            y = (ry * rotationCos - rx * rotationSin) >> 10;
        }
    }
    if (isGlobe()) {
        const int64_t one = int64_t(1) << 30;
        // The globe's disc has radius 2^30. Testing each coordinate before the squares keeps their
        // sum within 64 bits, as offsets may reach about 2^40 here.
        if (x > one || x < -one || y > one || y < -one || x * x + y * y > (int64_t(1) << 60)) {
            out = offGlobePoint;
            return;
        }
        // The height of the sphere above the disc at this pixel, which completes the point in
        // three dimensions. Turning it back by the centre's latitude then yields its longitude and
        // latitude.
        int64_t z = int64_t(os::isqrt64(uint64_t((int64_t(1) << 60) - x * x - y * y)));
        // The passes through float round the inputs; dropping them would change the answers
        // slightly.
        double across = double(float(x));
        double depth = double(float(int64_t(cosCenterLat) * (z >> 15) - int64_t(sinCenterLat) * (y >> 15)));
        // A half turn is 2^30 map units, so radians are multiplied by 2^30 and divided by pi.
        double lon = std::floor(std::atan2(across, depth) * double(one) / M_PI);
        double sine = double(float(int64_t(cosCenterLat) * (y >> 15) + int64_t(sinCenterLat) * (z >> 15))) /
                      double(one);
        // Rounding can push the sine just past 1, for which asin has no answer.
        sine = std::clamp(sine, -1.0, 1.0);
        double lat = std::floor(std::asin(sine) * double(one) / M_PI);
        out = {wrapLongitude(int64_t(lon) + centerX), int32_t(lat)};
        return;
    }
    out = fromGroundOffset(saturateToInt32(x), saturateToInt32(y));
}

gfx::Point MapView::screenToMap(const gfx::Point& pixel) const
{
    gfx::Point out;
    screenToMapEx(pixel.x, pixel.y, false, out);
    return out;
}

// A repeated point takes over the previous result. The test reads points[i - 1] after out[i - 1]
// is written, so out must not be the same array as points.
void MapView::mapToScreenPoints(const gfx::Point* points, int32_t n, gfx::Point* out) const
{
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && points[i] == points[i - 1])
            out[i] = out[i - 1];
        else
            mapToScreenEx(points[i].x, points[i].y, false, out[i]);
    }
}

void MapView::mapToScreen3D(int32_t x, int32_t y, int32_t z, gfx::Point& out) const
{
    if (!isTilted() || z == 0 || units <= 0) {
        mapToScreenEx(x, y, false, out);
        return;
    }
    int64_t d1, d2, rx, ry;
    viewOffset(x, y, d1, d2);
    rotateGround(d1, d2, rx, ry);
    // Seen at an angle, a height shows by the cosine of the tilt: tiltCos 512 and z 200 raise the
    // point by 100. Straight down it would not show, which is why an untilted view takes the plain
    // path.
    int64_t h = (int64_t(tiltCos) * z) >> 10;
    int64_t t = eyeDistanceUnits, k = horizonUnits;
    int64_t hy = ry + h;
    if (ry > -t) {
        rx = scaleBy(rx, t, t + ry);
        // The height is added to the row, but the depth stays that of the ground point, so a
        // vertical edge keeps its column. screenToMapAtHeight relies on this formula.
        hy = scaleBy(ry + h, k, t + ry);
    }
    out = {saturateToInt32(centerPixelX + scaleBy(rx, pixels, units)),
           saturateToInt32(centerPixelY - scaleBy(hy, pixels, units))};
}

void MapView::mapToScreen3DPoints(const gfx::MapPoint* points, int32_t n, gfx::Point* out) const
{
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && points[i] == points[i - 1])
            out[i] = out[i - 1];
        else
            mapToScreen3D(points[i].x, points[i].y, points[i].z, out[i]);
    }
}

// Lowers the ground point by the amount mapToScreen3D adds for its height, and narrows its
// sideways offset so that the raised point keeps the column of the original. With t 1000, offset
// (300, 500) and h 100, the result is (280, 400), and both give column 200.
void MapView::shiftForHeight(gfx::MapPoint& out, const gfx::MapPoint& in) const
{
    if (!isTilted() || in.z == 0) {
        out = in;
        return;
    }
    int64_t d1, d2;
    viewOffset(in.x, in.y, d1, d2);
    int64_t h = (int64_t(tiltCos) * in.z) >> 10;
    int64_t t = eyeDistanceUnits;
    gfx::Point p;
    if (rotation == 0) {
        // The sideways correction is made when both the old and the lowered point lie in front of
        // the eye.
        if (d2 - h > -t && d2 > -t)
            d1 = scaleBy(d1, t + d2 - h, t + d2);
        int64_t dx = cosCenterLat == 0 ? 0 : (d1 * 32768) / cosCenterLat;
        p = {saturateToInt32(centerX + dx), saturateToInt32(int64_t(in.y) - h)};
    } else {
        int64_t rx, ry;
        rotateGround(d1, d2, rx, ry);
        int64_t lowered = ry - h;
        if (lowered > -t && ry > -t)
            rx = scaleBy(rx, t + lowered, t + ry);
        // Turns the lowered offset back to north-up before it becomes a map point.
        int64_t gx = (lowered * rotationSin + rx * rotationCos) >> 10;
        int64_t gy = (lowered * rotationCos - rx * rotationSin) >> 10;
        p = fromGroundOffset(saturateToInt32(gx), saturateToInt32(gy));
    }
    out = {p.x, p.y, in.z};
}

// Gives a figure drawn in pixels around its anchor the slant of the ground. Every offset is
// multiplied by the slopes of the perspective at the anchor, so straight lines stay straight and
// the anchor does not move. With e 1000, hp 800 and the anchor on the centre pixel, widths stay
// and a height of 100 becomes 80.
void MapView::layFigureOnGround(const gfx::Point& a, gfx::Point* points, int32_t n) const
{
    if (!isTilted())
        return;
    int64_t e = eyeDistancePixels, hp = horizonPixels;
    int64_t d = int64_t(centerPixelY) - a.y;
    int64_t across = int64_t(a.x) - centerPixelX;
    int64_t near = e + d;
    int64_t near2 = near * near;
    for (int32_t i = 0; i < n; ++i) {
        int64_t px = int64_t(points[i].x) - a.x, py = int64_t(points[i].y) - a.y;
        // The middle term leans the figure sideways, more so the further its anchor is from the
        // centre column.
        points[i] = {saturateToInt32(a.x + scaleBy(px, e, near) + scaleBy(py, e * across, near2)),
                     saturateToInt32(a.y + scaleBy(py, e * hp, near2))};
    }
}

// A segment is taken or dropped whole, without clipping: one end behind the eye, or on the globe's
// far side, is enough for 0, and the outputs are then left untouched.
int32_t MapView::projectSegment(const gfx::MapPoint& a, const gfx::MapPoint& b, gfx::Point& outA,
                                gfx::Point& outB) const
{
    if (isGlobe()) {
        if (!isOnVisibleHemisphere(a.point()) || !isOnVisibleHemisphere(b.point()))
            return 0;
    } else if (isTilted()) {
        for (const gfx::MapPoint* p : {&a, &b}) {
            int64_t d1, d2, rx, ry;
            viewOffset(p->x, p->y, d1, d2);
            rotateGround(d1, d2, rx, ry);
            if (ry <= -int64_t(eyeDistanceUnits))
                return 0;
        }
    }
    mapToScreen3D(a.x, a.y, a.z, outA);
    mapToScreen3D(b.x, b.y, b.z, outB);
    return 2;
}

gfx::Point MapView::screenToMapAtHeight(const gfx::Point& pixel, int32_t z) const
{
    if (!isTilted() || z == 0 || pixels <= 0)
        return screenToMap(pixel);
    int64_t dx = scaleBy(int64_t(pixel.x) - centerPixelX, units, pixels);
    int64_t dy = scaleBy(int64_t(centerPixelY) - pixel.y, units, pixels);
    int64_t t = eyeDistanceUnits, k = horizonUnits;
    int64_t h = (int64_t(tiltCos) * z) >> 10;
    // No finite ground distance matches the horizon row, and the division below would be by zero.
    if (dy == k)
        return screenToMap(pixel);
    // Inverts hy = (ry + h) * K / (T + ry) and rx' = rx * T / (T + ry).
    __int128 raised = (__int128(dy) * t - __int128(h) * k) / (k - dy);
    // The depth ry comes first because rx needs it. With t 1000, k 800, h 100 and dy 440, it is
    // (440000 - 80000) / 360, or 1000.
    int64_t ry = clampGround(raised > INT64_MAX ? INT64_MAX : raised < INT64_MIN ? INT64_MIN : int64_t(raised));
    int64_t rx = clampGround(scaleBy(dx, t + ry, t));
    int64_t gx = (rx * rotationCos + ry * rotationSin) >> 10;
    int64_t gy = (ry * rotationCos - rx * rotationSin) >> 10;
    return fromGroundOffset(saturateToInt32(gx), saturateToInt32(gy));
}

bool MapView::globePointToScreen(const gfx::Point& point, gfx::Point& out) const
{
    int32_t dl = wrapLongitude(int64_t(point.x) - centerX);
    int32_t sdl, cdl, sy, cy;
    sinCosMapAngle(dl, sdl, cdl);
    sinCosMapAngle(std::clamp(point.y, -quarterTurn, quarterTurn), sy, cy);
    // The sum is the scaled cosine of the angle between the point and the centre, so it is
    // negative beyond a quarter turn. The rim itself counts as visible. On false, out is not
    // written.
    if ((int64_t(cy) * cdl * cosCenterLat) / 32768 + int64_t(sinCenterLat) * sy < 0)
        return false;
    if (units <= 0) {
        out = centerPixel();
        return true;
    }
    // The globe formula of viewOffset, repeated to reuse the sines; the two must be kept the same.
    offsetToScreen(int64_t(cy) * sdl, int64_t(cosCenterLat) * sy - (int64_t(sinCenterLat) * (int64_t(cy) * cdl)) / 32768,
                   out);
    return true;
}

// With the centre on the equator this comes down to a longitude within a quarter turn of it. The
// latitude is held to the poles, as going past one would carry the point to the opposite meridian.
bool MapView::isOnVisibleHemisphere(const gfx::Point& point) const
{
    int32_t dl = wrapLongitude(int64_t(point.x) - centerX);
    int32_t c = cosMapLatitude(dl);
    int32_t sy, cy;
    sinCosMapAngle(std::clamp(point.y, -quarterTurn, quarterTurn), sy, cy);
    return (int64_t(cy) * c * cosCenterLat) / 32768 + int64_t(sinCenterLat) * sy >= 0;
}

bool MapView::isPointVisible(const gfx::Rect& rect, const gfx::Point& point) const
{
    // On a globe the rectangle may span the whole world, so lying inside it does not show that a
    // point faces the viewer.
    return gfx::Rect::contains(rect, point) && (!isGlobe() || isOnVisibleHemisphere(point));
}

// On a flat or tilted map quad holds the ground under the screen corners, clockwise from the top
// left, and outRect bounds it. On a globe outRect is worked out first and quad is simply its
// corners, starting at the smallest x and y.
void MapView::visibleArea(const ScreenSize& screen, gfx::Rect& outRect, gfx::Point quad[4],
                          const gfx::Rect* screenRect) const
{
    gfx::Rect sr = screenRect ? *screenRect : gfx::Rect{0, 0, screen.width - 1, screen.height - 1};
    if (!isGlobe()) {
        // In a tilted view the top edge is held at this row, since the ground further up runs off
        // towards the horizon.
        int32_t top = std::max(sr.minY, isTilted() ? depressionRowY[1] : 0);
        screenToMapEx(sr.minX, top, false, quad[0]);
        screenToMapEx(sr.maxX, top, false, quad[1]);
        screenToMapEx(sr.maxX, sr.maxY, false, quad[2]);
        screenToMapEx(sr.minX, sr.maxY, false, quad[3]);
        outRect.setEmpty();
        outRect.extendByPoints(quad, 4);
        return;
    }
    const gfx::Rect world{-halfTurn, -quarterTurn, halfTurn, quarterTurn};
    bool relative = rotation != 0;
    gfx::Rect box = sr;
    int32_t centreRow = centerPixelY;
    // A turned globe is handled by turning the screen corners back about the centre and bounding
    // them. The box is then in offsets from the centre, so the centre row is 0 and the relative
    // form of screenToMapEx applies.
    if (relative) {
        box = {0, 0, 0, 0};
        const gfx::Point corners[4] = {{sr.minX, sr.minY}, {sr.maxX, sr.minY}, {sr.maxX, sr.maxY}, {sr.minX, sr.maxY}};
        for (const gfx::Point& c : corners) {
            int64_t dx = int64_t(c.x) - centerPixelX, dy = int64_t(centerPixelY) - c.y;
            gfx::Point r{saturateToInt32((rotationCos * dx + rotationSin * dy) >> 10),
                         saturateToInt32((rotationSin * dx - rotationCos * dy) >> 10)};
            gfx::Rect::extendFromPoint(box, r);
        }
        centreRow = 0;
    }
    // The distance in pixels from the centre to a pole: the radius 2^30 times the cosine of the
    // centre's latitude. At latitude 60 it is half the globe's radius.
    int64_t r = units <= 0 ? 0 : ((int64_t(cosCenterLat) * pixels) << 15) / units;
    int64_t northRow = centreRow - r, southRow = centreRow + r;
    // All meridians meet at a pole, so once its row is in the box every longitude is taken, and
    // latitudes reach a quarter turn from the centre.
    if (northRow >= box.minY && northRow <= box.maxY) {
        outRect = {-halfTurn, int32_t(std::max<int64_t>(int64_t(centerY) - quarterTurn, -quarterTurn)), halfTurn,
                   quarterTurn};
    } else if (southRow >= box.minY && southRow <= box.maxY) {
        outRect = {-halfTurn, -quarterTurn, halfTurn,
                   int32_t(std::min<int64_t>(int64_t(centerY) + quarterTurn, quarterTurn))};
    } else {
        gfx::Point tl, tr, br, bl;
        screenToMapEx(box.minX, box.minY, relative, tl);
        screenToMapEx(box.maxX, box.minY, relative, tr);
        screenToMapEx(box.maxX, box.maxY, relative, br);
        screenToMapEx(box.minX, box.maxY, relative, bl);
        // With a corner off the globe the edges give no usable bounds, so the whole world is
        // answered.
        if (tl == offGlobePoint || tr == offGlobePoint || br == offGlobePoint || bl == offGlobePoint) {
            outRect = world;
        } else {
            // If an eastern corner has a smaller longitude than a western one, the box crosses the
            // date line, and a plain rectangle can cover it only by taking all longitudes.
            if (tr.x >= tl.x && br.x >= bl.x && tr.x >= bl.x && br.x >= tl.x) {
                outRect.minX = std::min(tl.x, bl.x);
                outRect.maxX = std::max(tr.x, br.x);
            } else {
                outRect.minX = -halfTurn;
                outRect.maxX = halfTurn;
            }
            // Parallels appear as curves, so the latitude along an edge need not be the same at
            // its middle as at its ends.
            int32_t middle = int32_t(box.minX + std::max<int64_t>(int64_t(box.maxX) - box.minX, 0) / 2);
            gfx::Point tm, bm;
            screenToMapEx(middle, box.minY, relative, tm);
            screenToMapEx(middle, box.maxY, relative, bm);
            outRect.minY = std::min(bm.y, bl.y);
            outRect.maxY = std::max(tl.y, tm.y);
        }
    }
    quad[0] = {outRect.minX, outRect.minY};
    quad[1] = {outRect.maxX, outRect.minY};
    quad[2] = {outRect.maxX, outRect.maxY};
    quad[3] = {outRect.minX, outRect.maxY};
}

void MapView::visibleMapRect(const ScreenSize& screen, gfx::Rect& out) const
{
    gfx::Point quad[4];
    visibleArea(screen, out, quad, nullptr);
}

void MapView::visibleMapRectWithMargin(const ScreenSize& screen, gfx::Rect& out) const
{
    visibleMapRect(screen, out);
    int32_t w = out.width();
    // A width of 0 or less adds no margin at the sides.
    out.inflate(w >= 1 ? w / 4 : 0, out.height() / 4);
}

void MapView::visibleMapRectDoubled(const ScreenSize& screen, gfx::Rect& out) const
{
    visibleMapRect(screen, out);
    // The coordinates are doubled, not the size about the centre. A value of 2^30 would become one
    // more than INT32_MAX, hence the saturation.
    out = {saturateToInt32(int64_t(out.minX) * 2), saturateToInt32(int64_t(out.minY) * 2),
           saturateToInt32(int64_t(out.maxX) * 2), saturateToInt32(int64_t(out.maxY) * 2)};
}

bool MapView::isRectLargeOnScreen(const gfx::Rect& rect, int32_t minWidth, int32_t minHeight) const
{
    if (isTilted()) {
        gfx::Point c;
        mapToScreenEx(rect.centerX(), rect.centerY(), false, c);
        // Counts the rows from the horizon down to the rectangle's centre.
        int64_t s = int64_t(horizonPixels) - centerPixelY + c.y;
        if (s >= 1 && s < horizonPixels) {
            int64_t h2 = int64_t(horizonPixels) * horizonPixels;
            // Instead of shrinking the rectangle with distance, the demands are raised: halfway to
            // the horizon they are four times as large. Nearer than the centre they stay as given.
            minWidth = saturateToInt32(scaleBy(minWidth, h2, s * s));
            minHeight = saturateToInt32(scaleBy(minHeight, h2, s * s));
        }
    }
    if (flatUnits <= 0)
        return false;
    if (scaleBy(rect.height(), pixels, flatUnits) >= minHeight)
        return true;
    // Either side being large enough suffices. The width is a longitude difference and needs the
    // cosine, the height does not.
    return scaleBy(scaleBy(rect.width(), pixels, flatUnits), cosCenterLat, 32768) >= minWidth;
}

int32_t MapView::pixelsToMapUnits(int32_t n) const
{
    if (n < 1)
        return 1;
    // The flat scale is used whatever the view, and the cosine turns the length into longitude:
    // with 50 units per 10 pixels, 4 pixels are 20 units, and 40 at a cosine of 16384. The answer
    // for n below 1 is 1.
    int32_t along = os::mulDiv(n, flatUnits, pixels);
    // At a pole no length is a longitude difference; the plain length stands.
    return cosCenterLat <= 0 ? along : os::mulDiv(along, 32768, cosCenterLat);
}

float MapView::pixelsToMetres(int32_t n) const
{
    if (n < 1)
        return 1.0f;
    return float(os::mulDiv(n, flatUnits, pixels)) * metresPerMapUnit;
}

int32_t MapView::metresToPixels(float metres) const
{
    // Written as a negation so that a NaN also ends here.
    if (!(metres >= 1.0f))
        return 1;
    int32_t p = os::mulDiv(metresToMapUnits(metres), pixels, flatUnits);
    return p == 0 ? 1 : p;
}

// Measures the ground between the pixel and its neighbours to the side and below, and takes the
// longer, as a tilted view stretches the two differently. At 2 metres a pixel and a logPixel of 1
// the tolerance is 22 metres; it is capped at 500.
float MapView::touchToleranceMetres(int32_t px, int32_t py) const
{
    gfx::Point p0, p1, p2;
    screenToMapEx(px, py, false, p0);
    // The neighbouring pixels, taken on the other side at the end of the range.
    screenToMapEx(px < INT32_MAX ? px + 1 : px - 1, py, false, p1);
    screenToMapEx(px, py < INT32_MAX ? py + 1 : py - 1, false, p2);
    // Beside the globe p0 is offGlobePoint, whose y is no latitude, so it is held to the range
    // first.
    int32_t c = cosMapLatitude(std::clamp(p0.y, -quarterTurn, quarterTurn));
    float m = std::max(groundDistanceMetres(p0, p1, c), groundDistanceMetres(p0, p2, c));
    float tolerance = float(logPixel()) * m * 11.0f;
    return std::min(tolerance, 500.0f);
}

float MapView::touchToleranceAt(const gfx::Point& mapPoint) const
{
    gfx::Point pixel;
    mapToScreenEx(mapPoint.x, mapPoint.y, false, pixel);
    return touchToleranceMetres(pixel.x, pixel.y);
}

void MapView::panByScreenDrag(MapViewListener& listener, const gfx::Point& from, const gfx::Point& to)
{
    if (pixels <= 0)
        return;
    if (isGlobe()) {
        // The drag is scaled directly rather than through screenToMap, so it also works where the
        // finger leaves the globe. Dragging 100 pixels right at 5 units per pixel moves the centre
        // 500 units west.
        int64_t ex = int64_t(from.x) - to.x, ey = int64_t(to.y) - from.y;
        int64_t u = (rotationSin * ey + rotationCos * ex) >> 10;
        int64_t v = (rotationCos * ey - rotationSin * ex) >> 10;
        int64_t x = int64_t(centerX) + scaleBy(u, flatUnits, pixels);
        int64_t y = int64_t(centerY) + scaleBy(v, flatUnits, pixels);
        // The centre is kept within 72 degrees of the equator, away from the poles where
        // longitudes crowd together.
        int64_t limit = degreesToMapUnits(72.0);
        centerY = int32_t(std::clamp(y, -limit, limit));
        centerX = wrapLongitude(x);
        updateCenterTrigonometry();
    } else {
        // In a tilted view rows above this one are taken as this one, because near the horizon a
        // single pixel covers a great stretch of ground.
        auto groundPixel = [this](gfx::Point p) {
            if (isTilted() && p.y < depressionRowY[0])
                p.y = depressionRowY[0];
            return p;
        };
        gfx::Point f = screenToMap(groundPixel(from));
        gfx::Point t = screenToMap(groundPixel(to));
        int64_t y = int64_t(centerY) + f.y - t.y;
        y = std::clamp<int64_t>(y, -quarterTurn, quarterTurn);
        if (clampsLatitude())
            y = std::clamp<int64_t>(y, -maxMapLatitude, maxMapLatitude);
        centerY = int32_t(y);
        // Longitudes depend on the cosine of the centre's latitude. The latitude is therefore
        // settled first, its sine and cosine are renewed, and the end point is converted again
        // before the longitude is moved.
        sinCenterLat = sinMapAngle(centerY);
        cosCenterLat = cosMapLatitude(centerY);
        t = screenToMap(groundPixel(to));
        centerX = wrapLongitude(int64_t(centerX) + f.x - t.x);
    }
    // The listener is told last, when the centre and the values derived from it agree. A view
    // without a scale returns earlier and sends no notice.
    listener.centerChanged(centerX, centerY, 0);
}
