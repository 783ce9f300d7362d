/*
 * Paints the pieces of a styled line on a canvas and does the integer arithmetic behind them:
 * colour shading, normals, scaled offsets and corner tests. Quads and joins arrive as screen
 * points, while caps and tunnel ribs are worked out in map units and projected here before
 * drawing. The style passed to the quad and join painters is shared state: a cased piece that
 * outlines a flat start clears the start cap, so pieces have to be drawn from the line's start.
 * Hatches and dotted lines run with mask mode 0 and put the earlier mode back.
 */
#include "render/painter/LineStyle.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/ConvexFills.h"
#include "render/painter/MapColours.h"
#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"
#include "skin/SkinStyle.h"

#include <cmath>
#include <cstdlib>

namespace render {

// The profile stays null, so such a style is filled with its flat colour until a caller sets a
// profile.
LineStyle makeLineStyle(int32_t width, uint32_t colour, int32_t outlineWidth, uint32_t outlineColour,
                        uint32_t patternKind, uint8_t oneSided, int32_t height, uint8_t startCap, uint8_t endCap,
                        uint32_t arrowColour, uint32_t arrowOutlineColour)
{
    LineStyle s;
    s.width = width;
    s.colour = colour;
    s.outlineWidth = outlineWidth;
    s.outlineColour = outlineColour;
    s.patternKind = patternKind;
    // The hatch takes the casing colour when the casing is at least 1 wide, otherwise the body
    // colour made opaque. With kind 0 the pattern colour stays 0.
    if (patternKind != 0)
        s.patternColour = outlineWidth >= 1 ? outlineColour : (colour | 0xFF000000u);
    s.height = height;
    s.oneSided = oneSided;
    s.startCap = startCap;
    s.endCap = endCap;
    s.arrowColour = arrowColour;
    s.arrowOutlineColour = arrowOutlineColour;
    return s;
}

void copyLineStyle(LineStyle& target, LineStyle& source, bool isLast)
{
    // The copy comes first, so the target still gets the start cap that is cleared in the source
    // below. Three pieces cut from one source carry the start cap on the first, no cap on the
    // second and the end cap on the third.
    target = source;
    if (!isLast)
        target.endCap = 0;
    source.startCap = 0;
}

// Example: (200, 100, 50) has a range of 150, so the hue is 50 * 60 / 150 = 20 degrees, the
// saturation 150 * 65536 / 200 = 49152 and the value 200.
void rgbToHsv(uint32_t r, uint32_t g, uint32_t b, uint32_t& h, uint32_t& s, uint32_t& v)
{
    const int32_t mx = int32_t(std::max({r, g, b}));
    const int32_t mn = int32_t(std::min({r, g, b}));
    v = uint32_t(mx);
    const int64_t range = mx - mn;
    int64_t hue = 0;
    // A grey has no range; its hue stays 0 and the divisions by the range are skipped.
    if (range != 0) {
        if (int32_t(r) == mx) {
            hue = (int64_t(g) - int64_t(b)) * 60 * 65536 / range;
            // Red with more blue than green gives a negative angle, which is brought back into the
            // circle: (255, 0, 128) gives about -30.1 and ends at 329.9 degrees.
            if (hue < 0)
                hue += int64_t(360) * 65536;
        } else if (int32_t(g) == mx) {
            hue = int64_t(120) * 65536 + (int64_t(b) - int64_t(r)) * 60 * 65536 / range;
        } else {
            hue = int64_t(240) * 65536 + (int64_t(r) - int64_t(g)) * 60 * 65536 / range;
        }
    }
    h = uint32_t(hue);
    // Black would divide by zero. With a smallest channel of 0 the quotient would be 65536, one
    // more than the 16 bits hsvToRgb works with, so the top value is set directly.
    if (mx == 0)
        s = 0;
    else if (mn == 0)
        s = 65535;
    else
        s = uint32_t((range << 16) / mx);
}

// The inverse of rgbToHsv, up to truncation: hue 20 degrees, saturation 49152 and value 200 fall
// in sector 0 and give (200, 100, 49), where the blue started as 50.
void hsvToRgb(uint32_t h, uint32_t s, uint32_t v, uint32_t& r, uint32_t& g, uint32_t& b)
{
    const uint32_t sector = h / (60u * 65536u);
    // The position inside the 60 degree sector as a 16-bit fraction; 20 degrees gives 21845, a
    // third of 65536.
    const uint32_t f = (h / 60u) & 0xFFFFu;
    const uint32_t p = ((65535u - s) * v) >> 16;
    // The complement of a 32-bit product shifted down equals 65535 minus the product's upper half.
    // Both factors are at most 65535, so the product fits in 32 bits.
    const uint32_t q = ((~(s * f) >> 16) * v) >> 16;
    const uint32_t t = ((~((65535u - f) * s) >> 16) * v) >> 16;
    // A hue of 360 degrees or more matches no sector and leaves r, g and b as the caller set them.
    switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
    }
}

uint32_t shadeColour(uint32_t colour, int32_t steps)
{
    if (steps >= 0)
        return colour;
    uint32_t h = 0, s = 0, v = 0;
    rgbToHsv((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, h, s, v);
    // Each step takes 76/1024 of the value, about 7.4 percent: at -1 a value of 200 becomes 948 *
    // 200 / 1024 = 185. Hue and saturation are kept, so the colour darkens without changing its
    // tint.
    v = uint32_t(((1024 + 76 * int64_t(steps)) * int64_t(v)) / 1024) & 0xFF;
    uint32_t r = 0, g = 0, b = 0;
    hsvToRgb(h, s, v, r, g, b);
    return 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Turns (dx, dy) into (-dy, dx) and scales it by length / d. For length 10 and (3, 4) with d = 5
// the result is (-8, 6).
int32_t segmentNormal(int32_t length, int32_t dx, int32_t dy, int32_t& x, int32_t& y)
{
    int64_t L = length, ex = dx, ey = dy;
    // Long normals are computed on values divided by 64, and the results are multiplied by 64
    // again below. The price is precision: the normal then comes out in multiples of 64.
    const bool scaled = length > 16383;
    if (scaled) {
        L /= 64;
        ex /= 64;
        ey /= 64;
    }
    // Also reached by a short vector under a long length, since components below 64 become 0 in
    // the scaling. Callers get a zero normal and a return of 0.
    if (ex == 0 && ey == 0) {
        x = y = 0;
        return 0;
    }
    const int64_t d = os::hypot(int32_t(ex), int32_t(ey));
    if (d == 0) {
        x = y = 0;
        return 0;
    }
    // Rounds to the nearest integer with halves away from zero, so opposite directions give
    // mirrored normals: 7 / 2 gives 4 and -7 / 2 gives -4.
    auto roundedDiv = [](int64_t n, int64_t m) { return n >= 0 ? (n + m / 2) / m : -((-n + m / 2) / m); };
    int64_t nx = roundedDiv(-(L * ey), d);
    int64_t ny = roundedDiv(L * ex, d);
    int64_t rd = d;
    if (scaled) {
        nx *= 64;
        ny *= 64;
        rd *= 64;
    }
    x = int32_t(nx);
    y = int32_t(ny);
    return int32_t(rd);
}

// Returns a * b / c truncated towards zero, and 0 for a zero divisor, which makes scaleOffset
// return its origin.
int64_t mulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    // With b below 2^32 in size and a taken from a 32-bit coordinate, as in scaleOffset, the
    // product fits in 64 bits and the result is exact. Larger factors go through float and are
    // approximate.
    const bool small = (b >= 0 && b < (int64_t(1) << 32)) || (b < 0 && b > -(int64_t(1) << 32));
    if (small) {
        const uint64_t product = uint64_t(a) * uint64_t(b);
        const int64_t p = int64_t(product);
        // Dividing the smallest 64-bit value by -1 overflows, so the negation is done in unsigned
        // arithmetic.
        if (c == -1)
            return int64_t(0 - uint64_t(p));
        return p / c;
    }
    const float result = (float(b) / float(c)) * float(a);
    // Converting a float outside the 64-bit range is undefined, so such results are clamped to the
    // nearest limit first.
    if (!std::isfinite(result) || std::fabs(result) >= 9.2e18f)
        return result < 0 ? INT64_MIN : INT64_MAX;
    return int64_t(result);
}

void scaleOffset(gfx::Point& out, const gfx::Point& origin, const gfx::Point& vector, int64_t numerator,
                 int64_t denominator)
{
    out.x = int32_t(int64_t(origin.x) + mulDiv64(vector.x, numerator, denominator));
    out.y = int32_t(int64_t(origin.y) + mulDiv64(vector.y, numerator, denominator));
}

void orientSegment(gfx::Point& a, gfx::Point& b, const gfx::Point& p, int64_t sign)
{
    // The cross product of a to b and b to p. With a = (0, 0), b = (10, 0) and p = (5, 5) it is
    // 50, so a positive sign swaps the ends and a negative one keeps them. A point on the line
    // counts as positive.
    const int64_t c = (int64_t(b.x) - a.x) * (int64_t(p.y) - b.y) - (int64_t(p.x) - b.x) * (int64_t(b.y) - a.y);
    if ((c < 0) == (sign < 0))
        std::swap(a, b);
}

void mergeCrossingCorners(gfx::Point* pts, int i1, int i2, int i3, int i4)
{
    const int64_t ux = int64_t(pts[i2].x) - pts[i1].x, uy = int64_t(pts[i2].y) - pts[i1].y;
    const int64_t vx = int64_t(pts[i3].x) - pts[i2].x, vy = int64_t(pts[i3].y) - pts[i2].y;
    const int64_t wx = int64_t(pts[i4].x) - pts[i3].x, wy = int64_t(pts[i4].y) - pts[i3].y;
    // The turns at i2 and i3. For (0, 0), (10, 0), (10, 10), (20, 10) they are 100 and -100, so
    // the last two corners both move to (15, 10). A straight corner gives 0 and changes nothing.
    const int64_t c1 = ux * vy - uy * vx;
    const int64_t c2 = vx * wy - vy * wx;
    if (c1 != 0 && c2 != 0 && (c1 < 0) != (c2 < 0)) {
        const gfx::Point mid{int32_t((int64_t(pts[i3].x) + pts[i4].x) / 2),
                             int32_t((int64_t(pts[i3].y) + pts[i4].y) / 2)};
        pts[i3] = mid;
        pts[i4] = mid;
    }
}

// A missing style counts as LogPixel 1; other LogPixel values get the pattern with twice the
// period.
void dottedPattern(const SkinStyle* style, uint32_t& bits, uint32_t& period)
{
    bits = !style || style->logPixel == 1 ? 7u : 63u;
    period = !style || style->logPixel == 1 ? 6u : 12u;
}

void hatchPattern(const SkinStyle* style, uint32_t& bits, uint32_t& period)
{
    bits = !style || style->logPixel == 1 ? 960u : 0xFF800u;
    period = !style || style->logPixel == 1 ? 16u : 32u;
}

namespace {

gfx::Point midpointOf(const gfx::Point& a, const gfx::Point& b)
{
    // The sum is taken in 64 bits, so two large coordinates of the same sign cannot overflow.
    return {int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)};
}

void drawDottedLine(const SkinStyle* style, os::Canvas& canvas, const gfx::Point& a, const gfx::Point& b, uint32_t colour)
{
    uint32_t bits = 0, period = 0;
    dottedPattern(style, bits, period);
    const uint32_t mode = canvas.fillMode();
    canvas.setMaskMode(0);
    const gfx::Point line[2] = {a, b};
    canvas.drawPatternPolyline(line, 2, opaqueColour(colour), bits, period);
    canvas.setMaskMode(mode);
}

const uint32_t quadTextureCorners[4] = {1, 2, 3, 0};

}  // namespace

void drawLineQuad(const SkinStyle* style, os::Canvas& canvas, const gfx::Point quad[4], LineStyle& s)
{
    if (s.width != -1) {
        // Bit i stands for the edge from point i to the next. A cased line outlines only its two
        // long sides, mask 5, so no casing line crosses the ribbon where segments meet; a flat
        // start adds the edge p1 to p2, mask 7.
        uint32_t mask = 15;
        if (s.outlineWidth != -1 && s.outlineWidth != 0) {
            mask = 5;
            if (s.startCap == 1) {
                mask = 7;
                // Used up here, so later pieces drawn with the same style do not outline their
                // starts too.
                s.startCap = 0;
            }
        }
        const uint32_t outlineWidth = s.outlineWidth > 0 ? uint32_t(s.outlineWidth) : 0;
        if (s.profile)
            canvas.fillConvex4Gradient(quad, s.profile->ramp, quadTextureCorners, mask, opaqueColour(s.outlineColour),
                                       outlineWidth);
        else
            canvas.fillConvex4(quad, opaqueColour(s.colour), mask, opaqueColour(s.outlineColour), outlineWidth);
    }
    // The dotted line runs down the middle, from the centre of the end edge to the centre of the
    // start edge. Without it, a line of width -1 fills the quad in the casing colour.
    if (s.outlineWidth == -1)
        drawDottedLine(style, canvas, midpointOf(quad[0], quad[3]), midpointOf(quad[1], quad[2]), s.outlineColour);
    else if (s.width == -1)
        canvas.fillConvex4(quad, opaqueColour(s.outlineColour), 0, 0, 0);
    if (s.patternKind > 1) {
        const uint32_t mode = canvas.fillMode();
        canvas.setMaskMode(0);
        drawLineHatch(style, canvas, quad, s.patternKind, s.patternColour);
        canvas.setMaskMode(mode);
    }
}

void drawLineJoin(const SkinStyle* style, os::Canvas& canvas, const gfx::Point* pts, int32_t shape, LineStyle& s, bool flag)
{
    (void)shape;
    if (s.width != -1) {
        const uint32_t outlineWidth = s.outlineWidth > 0 ? uint32_t(s.outlineWidth) : 0;
        if (s.profile) {
            fillConvex5Gradient(canvas, pts, s.profile->ramp, s.outlineWidth > 0 ? (flag ? 21u : 13u) : 31u,
                                opaqueColour(s.outlineColour), outlineWidth);
        } else if (s.outlineWidth == 0 || s.outlineWidth == -1) {
            fillConvex5(canvas, pts, opaqueColour(s.colour), 31, 0, 0);
        } else {
            // The edge bits work as in drawLineQuad, with five edges: both masks share edges 0 and
            // 2, and the outer corner adds edge 4 or edge 3 depending on the flag.
            uint32_t mask = flag ? 21 : 13;
            if (s.startCap == 1) {
                mask = flag ? 23 : 15;
                s.startCap = 0;
            }
            fillConvex5(canvas, pts, opaqueColour(s.colour), mask, opaqueColour(s.outlineColour), outlineWidth);
        }
    }
    if (s.outlineWidth == -1)
        drawDottedLine(style, canvas, midpointOf(pts[0], pts[2]), midpointOf(pts[1], pts[2]), s.outlineColour);
    if (s.patternKind > 1) {
        const uint32_t mode = canvas.fillMode();
        canvas.setMaskMode(0);
        drawLineHatch(style, canvas, pts, s.patternKind, s.patternColour);
        canvas.setMaskMode(mode);
    }
}

namespace {

// Builds half a ring around e from a, the offset against (dx, dy), and n, the offset across it.
// With e = (100, 100), a = (0, -20) and n = (20, 0) the points are (80, 100), (85, 86), (100, 80),
// (115, 86) and (120, 100). The shoulders lie at 0.75 n and 0.7 a, about 1.03 radii from e, close
// to a circle.
void capPoints(const MapView& view, const gfx::Point& e, int32_t dx, int32_t dy, int32_t w, gfx::Point out[5])
{
    int32_t ax = 0, ay = 0, nx = 0, ny = 0;
    alongOffset(view, w / 2, -dx, -dy, ax, ay);
    perpendicularOffset(view, w / 2, dx, dy, nx, ny);
    const int64_t a7x = int64_t(ax) * 7 / 10, a7y = int64_t(ay) * 7 / 10;
    const int64_t n4x = nx / 4, n4y = ny / 4;
    auto at = [](int64_t x, int64_t y) { return gfx::Point{int32_t(x), int32_t(y)}; };
    out[0] = at(int64_t(e.x) - nx, int64_t(e.y) - ny);
    out[1] = at(int64_t(e.x) - nx + a7x + n4x, int64_t(e.y) - ny + a7y + n4y);
    out[2] = at(int64_t(e.x) + ax, int64_t(e.y) + ay);
    out[3] = at(int64_t(e.x) + nx + a7x - n4x, int64_t(e.y) + ny + a7y - n4y);
    out[4] = at(int64_t(e.x) + nx, int64_t(e.y) + ny);
}

// Mask 15 leaves out the fifth edge, which closes the cap across the line, so no casing is drawn
// between cap and body.
void fillCap(os::Canvas& canvas, const LineStyle& s, const gfx::Point screen[5], bool flag)
{
    const uint32_t outlineWidth = s.outlineWidth > 0 ? uint32_t(s.outlineWidth) : 0;
    if (s.profile) {
        (void)flag;
        fillConvex5Gradient(canvas, screen, s.profile->ramp, 15, opaqueColour(s.outlineColour), outlineWidth);
        return;
    }
    fillConvex5(canvas, screen, opaqueColour(s.colour), 15, opaqueColour(s.outlineColour), outlineWidth);
}

}  // namespace

void drawPointedCap(const MapView& view, os::Canvas& canvas, const LineStyle& s, const gfx::Point& e, int32_t dx,
                    int32_t dy, int32_t w, bool flag)
{
    gfx::Point cap[5];
    capPoints(view, e, dx, dy, w, cap);
    gfx::Point screen[5];
    view.mapToScreenPoints(cap, 5, screen);
    fillCap(canvas, s, screen, flag);
}

void drawPointedCap3(const MapView& view, os::Canvas& canvas, const LineStyle& s, const gfx::MapPoint& e, int32_t dx,
                     int32_t dy, int32_t w, bool flag)
{
    gfx::Point cap[5];
    capPoints(view, e.point(), dx, dy, w, cap);
    gfx::Point screen[5];
    // The whole cap lies at the height of the end point, so it stays level even when the line
    // slopes.
    for (int i = 0; i < 5; ++i)
        view.mapToScreen3D(cap[i].x, cap[i].y, e.z, screen[i]);
    fillCap(canvas, s, screen, flag);
}

void drawLineHatch(const SkinStyle* style, os::Canvas& canvas, const gfx::Point q[4], uint32_t n, uint32_t colour)
{
    if (n < 2)
        return;
    // Strips narrower than about two pixels would run together, so nothing is drawn when both end
    // edges stay below 2n on both axes. With n = 4, one extent of 8 is enough to draw.
    const int64_t lim = 2 * int64_t(n);
    const int64_t ex = std::llabs(int64_t(q[3].x) - q[0].x), ey = std::llabs(int64_t(q[3].y) - q[0].y);
    const int64_t sx = std::llabs(int64_t(q[2].x) - q[1].x), sy = std::llabs(int64_t(q[2].y) - q[1].y);
    if (ex < lim && ey < lim && sx < lim && sy < lim)
        return;
    uint32_t bits = 0, period = 0;
    hatchPattern(style, bits, period);
    // Joins the points at the same fraction of both end edges: with n = 4 and an edge from 0 to 20
    // the lines start at 5, 10 and 15.
    for (uint32_t i = 1; i < n; ++i) {
        const gfx::Point line[2] = {
            {int32_t(q[0].x + (int64_t(q[3].x) - q[0].x) * i / n), int32_t(q[0].y + (int64_t(q[3].y) - q[0].y) * i / n)},
            {int32_t(q[1].x + (int64_t(q[2].x) - q[1].x) * i / n), int32_t(q[1].y + (int64_t(q[2].y) - q[1].y) * i / n)}};
        canvas.drawPatternPolyline(line, 2, opaqueColour(colour), bits, period);
    }
}

void drawRibLines(const SkinStyle*, os::Canvas& canvas, const gfx::Point p[4], int32_t height)
{
    // As one polyline the four points give post, bar and post; below, the two halves are drawn
    // apart and the bar is left out.
    if (height <= -512) {
        canvas.darkenPolyline(p, 4);
        return;
    }
    canvas.darkenPolyline(p, 2);
    canvas.darkenPolyline(p + 2, 2);
}

void drawTunnelRibs(const SkinStyle* style, os::Canvas& canvas, const MapView& view, int32_t length, int32_t dx, int32_t dy,
                    int32_t h0, int32_t h1, const TunnelSegment& seg)
{
    if (length <= 1024)
        return;
    // Gives length / 1024 ribs at equal distances, none at the ends: length 3000 has k = 3 and
    // ribs at 1000 and 2000.
    const int64_t k = length / 1024 + 1;
    for (int64_t i = 1; i < k; ++i) {
        const int32_t ox = int32_t(int64_t(dx) * i / k), oy = int32_t(int64_t(dy) * i / k);
        // The height is interpolated along the segment: from -600 to -900 the first of two ribs
        // lies at -700 and its top at -188. Above -512 the posts reach up to 0, and drawRibLines
        // omits the bar for the same heights.
        const int32_t h = int32_t(h0 - (int64_t(h0) - h1) * i / k);
        const int32_t top = h < -511 ? h + 512 : 0;
        gfx::Point rib[4];
        view.mapToScreen3D(seg.left.x - ox, seg.left.y - oy, h, rib[0]);
        view.mapToScreen3D(seg.left.x - ox, seg.left.y - oy, top, rib[1]);
        view.mapToScreen3D(seg.right.x - ox, seg.right.y - oy, top, rib[2]);
        view.mapToScreen3D(seg.right.x - ox, seg.right.y - oy, h, rib[3]);
        drawRibLines(style, canvas, rib, h);
    }
}

}  // namespace render
