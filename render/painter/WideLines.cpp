/*
 * Draws polylines in a given line style, either as a ribbon of quads or as a plain canvas
 * polyline. The ribbon walks the vertices once, hands the left and right start corners from each
 * quad to the next, and projects each quad just before it is painted or marked. Flat input and
 * input with heights share this walk; flat points are lifted to height 0 and projected without
 * heights. Lines of width 1 or -1 are drawn segment by segment instead. A Ribbon serves a single
 * draw call, because draw may change its own copy of the style.
 */
#include "render/painter/WideLines.h"

#include "gfx/Canvas.h"
#include "render/painter/MapColours.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"
#include "render/view/ScaleLadder.h"
#include "skin/SkinStyle.h"

#include <algorithm>
#include <cstdlib>

namespace render {

namespace {

// Map coordinates are combined in 64 bits and clamped here, so a result out of range sticks to the
// nearest limit instead of wrapping. A difference of 4000000000 becomes INT32_MAX.
int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

struct Vec {
    int32_t x = 0;
    int32_t y = 0;
};

Vec between(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    return {saturate(int64_t(b.x) - a.x), saturate(int64_t(b.y) - a.y)};
}

// Moves p by the offset o, forwards for sign 1 and backwards for sign -1, and replaces its height
// with z. The two signs give the left and right corners of the ribbon.
gfx::MapPoint shifted(const gfx::MapPoint& p, const Vec& o, int sign, int32_t z)
{
    return {saturate(int64_t(p.x) + int64_t(sign) * o.x), saturate(int64_t(p.y) + int64_t(sign) * o.y), z};
}

int sign64(int64_t v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Takes the sign of the cross product at each of the five corners and fails as soon as two
// non-zero signs differ. Corners that are straight or have coinciding points are neutral, so five
// points on one line also pass.
bool isConvexFive(const gfx::Point* p)
{
    int turn = 0;
    for (int i = 0; i < 5; ++i) {
        const gfx::Point& a = p[i];
        const gfx::Point& b = p[(i + 1) % 5];
        const gfx::Point& c = p[(i + 2) % 5];
        const int s = sign64((int64_t(b.x) - a.x) * (int64_t(c.y) - b.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - b.x));
        if (s == 0)
            continue;
        if (turn == 0)
            turn = s;
        else if (s != turn)
            return false;
    }
    return true;
}

// One call's ribbon: the copied style, the form (heights or not) and the line width in map
// units.
class Ribbon {
public:
    // The view and the canvas are kept as references and must outlive the ribbon, while the skin
    // is held by a counted pointer.
    Ribbon(const MapView& view, os::Canvas& canvas, const LineStyle& style, bool outlineOnly, bool threeD)
        : m_view(view)
        , m_canvas(canvas)
        , m_style(style)
        , m_outlineOnly(outlineOnly)
        , m_threeD(threeD)
        , m_skin(SkinStyle::current())
    {
    }

    void draw(const gfx::MapPoint* p, int32_t count);

private:
    int32_t cornerZ(int32_t z) const
    {
        if (!m_threeD)
            return 0;
        if (m_outlineOnly && m_style.height == 0)
            return 0;
        // A vertex at height 40 with a style height of 5 gets its corners at 45.
        return saturate(int64_t(z) + m_style.height);
    }
    int32_t joinZ(int32_t z) const { return m_threeD ? cornerZ(z) : m_style.height; }
    Vec offset(const Vec& d) const
    {
        Vec o;
        perpendicularOffset(m_view, m_width, d.x, d.y, o.x, o.y);
        // A centred ribbon has half the width on each side of the line. A one-sided one keeps the
        // full offset, because its left edge is the line itself and only the right edge is moved.
        if (!m_style.oneSided) {
            o.x /= 2;
            o.y /= 2;
        }
        return o;
    }
    // Projects one edge and returns how many screen points are left after clipping, which can be
    // fewer than two. The output has room for four, twice the input.
    int32_t projectPair(const gfx::MapPoint& a, const gfx::MapPoint& b, gfx::Point out[4]) const
    {
        if (m_threeD) {
            const gfx::MapPoint pair[2] = {a, b};
            return projectPoints3D(m_view, pair, 2, out, 4, false);
        }
        const gfx::Point pair[2] = {a.point(), b.point()};
        return projectPoints(m_view, pair, 2, out, 4, false);
    }
    bool screenQuad(const gfx::MapPoint& ls, const gfx::MapPoint& le, const gfx::MapPoint& re,
                    const gfx::MapPoint& rs, gfx::Point q[4]) const;
    gfx::Point screenAt(const gfx::MapPoint& p, int32_t z) const
    {
        gfx::Point out;
        m_view.mapToScreen3D(p.x, p.y, z, out);
        return out;
    }
    void disc(const gfx::MapPoint& p, int32_t z)
    {
        const gfx::Point centre = screenAt(p, m_threeD ? z : 0);
        // The dot takes the style's width in pixels, not m_width, and has no perspective. That is
        // why draw asks for it only when the view looks straight down.
        m_canvas.drawDot(centre, opaqueColour(m_style.colour), opaqueColour(m_style.outlineColour), uint32_t(m_style.width),
                         std::max(m_style.outlineWidth, 0));
    }
    void cap(const gfx::MapPoint& e, const Vec& d, int32_t z)
    {
        if (m_threeD)
            drawPointedCap3(m_view, m_canvas, m_style, gfx::MapPoint{e.x, e.y, z}, d.x, d.y, m_width, false);
        else
            drawPointedCap(m_view, m_canvas, m_style, e.point(), d.x, d.y, m_width, false);
    }
    void thin(const gfx::MapPoint* p, int32_t count);
    void join(const gfx::Point q[4], const gfx::Point& outer, bool innerLeft, int outerSideOfQuad);
    void arrowHead(const gfx::MapPoint& endBody, const gfx::MapPoint& e, const Vec& d, const Vec& o, int32_t z);

    const MapView& m_view;
    os::Canvas& m_canvas;
    LineStyle m_style;
    bool m_outlineOnly;
    bool m_threeD;
    os::RefPtr<SkinStyle> m_skin;
    // Stays 0 until draw converts the pixel width. Offsets, caps and arrow heads depend on it;
    // thin does not.
    int32_t m_width = 0;
};

// Projects the left edge forwards and the right edge backwards, so that the corners run round the
// quad: right end, right start, left start, left end. The side from q[3] to q[0] is therefore the
// end edge, where join adds its extra corner.
bool Ribbon::screenQuad(const gfx::MapPoint& ls, const gfx::MapPoint& le, const gfx::MapPoint& re,
                        const gfx::MapPoint& rs, gfx::Point q[4]) const
{
    gfx::Point left[4], right[4];
    const int32_t nl = projectPair(ls, le, left);
    const int32_t nr = projectPair(re, rs, right);
    // Both edges need at least one point and one of them needs two. Otherwise no area is left to
    // draw.
    if (nl <= 0 || nr <= 0 || (nl < 2 && nr < 2))
        return false;
    // An edge clipped to a single point is doubled, which turns the quad into a triangle but keeps
    // four corners for the callers.
    if (nl == 1)
        left[1] = left[0];
    if (nr == 1)
        right[1] = right[0];
    q[0] = right[0];
    q[1] = right[1];
    q[2] = left[0];
    q[3] = left[1];
    return true;
}

// Each segment is projected and drawn by itself, so one that is clipped away does not affect its
// neighbours.
void Ribbon::thin(const gfx::MapPoint* p, int32_t count)
{
    const bool cased = m_style.outlineWidth != 0 && m_style.outlineWidth != -1;
    uint32_t colour = m_style.colour;
    // One pixel has no room for a casing, so the outline colour is blended into the fill at 5
    // parts to 2. A fill channel of 255 over an outline channel of 0 gives 1275 / 7 = 182. Alpha
    // is set to full.
    if (m_style.width == 1 && cased) {
        uint32_t mixed = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t a = (m_style.colour >> shift) & 0xFF, b = (m_style.outlineColour >> shift) & 0xFF;
            mixed |= ((5 * a + 2 * b) / 7) << shift;
        }
        colour = mixed;
    }
    uint32_t bits = 0, period = 0;
    dottedPattern(m_skin.get(), bits, period);
    for (int32_t i = 0; i + 1 < count; ++i) {
        gfx::Point screen[4];
        const gfx::MapPoint a{p[i].x, p[i].y, cornerZ(p[i].z)}, b{p[i + 1].x, p[i + 1].y, cornerZ(p[i + 1].z)};
        if (projectPair(a, b, screen) < 2)
            continue;
        if (m_outlineOnly) {
            m_canvas.markLine(screen[0], screen[1]);
        } else if (m_style.width == -1) {
            // Width -1 selects the dotted pattern. The solid casing has to be drawn first, or it
            // would cover the dots.
            if (cased)
                m_canvas.drawPolyline(screen, 2, opaqueColour(m_style.outlineColour), 1, false);
            m_canvas.drawPatternPolyline(screen, 2, opaqueColour(m_style.colour), bits, period);
        } else {
            m_canvas.drawPolyline(screen, 2, opaqueColour(colour), 1, false);
        }
    }
}

// The turn's quad and the next quad's outer start corner as one polygon when they make a
// convex one; otherwise the quad and the outer gap's triangle.
void Ribbon::join(const gfx::Point q[4], const gfx::Point& outer, bool innerLeft, int)
{
    // The outer corner comes last, which places it between the left end q[3] and the right end
    // q[0], on the quad's end edge.
    gfx::Point pts[5] = {q[0], q[1], q[2], q[3], outer};
    if (isConvexFive(pts)) {
        drawLineJoin(m_skin.get(), m_canvas, pts, 5, m_style, innerLeft);
        return;
    }
    drawLineQuad(m_skin.get(), m_canvas, q, m_style);
    // A dotted line leaves the outer gap open; the triangle below is a solid fill.
    if (m_style.width == -1)
        return;
    // The outer end corner is q[0] for a left turn, q[3] for a right one.
    const gfx::Point& outerEnd = innerLeft ? q[0] : q[3];
    const gfx::Point& innerEnd = innerLeft ? q[3] : q[0];
    // Runs from the inner end to the outer end and on to the next quad's outer start corner, which
    // is exactly the wedge that the two quads leave open.
    const gfx::Point tri[3] = {innerEnd, outerEnd, outer};
    const uint32_t outlineWidth = m_style.outlineWidth > 0 ? uint32_t(m_style.outlineWidth) : 0;
    m_canvas.fillConvex3(tri, opaqueColour(m_style.colour), outlineWidth ? 2u : 0u, opaqueColour(m_style.outlineColour),
                         outlineWidth);
}

// Builds the head from five points: the body's left edge, the left barb, the tip at e, the right
// barb and the body's right edge. The points between body and tip span the length that draw cut
// from the last segment.
void Ribbon::arrowHead(const gfx::MapPoint& endBody, const gfx::MapPoint& e, const Vec& d, const Vec& o, int32_t z)
{
    Vec full;
    // Taken without the halving in offset, so on a centred ribbon the barbs stand a full width
    // from the line and the head is twice as wide as the body.
    perpendicularOffset(m_view, m_width, d.x, d.y, full.x, full.y);
    const gfx::MapPoint head[5] = {m_style.oneSided ? gfx::MapPoint{endBody.x, endBody.y, z} : shifted(endBody, o, 1, z),
                                   shifted(endBody, full, 1, z), gfx::MapPoint{e.x, e.y, z},
                                   shifted(endBody, full, -1, z), shifted(endBody, o, -1, z)};
    gfx::Point screen[10];
    int32_t n = 0;
    if (m_threeD) {
        n = projectPoints3D(m_view, head, 5, screen, 10, false);
    } else {
        gfx::Point flat[5];
        for (int i = 0; i < 5; ++i)
            flat[i] = head[i].point();
        n = projectPoints(m_view, flat, 5, screen, 10, false);
    }
    // Clipping can leave fewer than three points, which enclose no area.
    if (n < 3)
        return;
    if (m_outlineOnly) {
        m_canvas.markPolygon(screen, n);
        return;
    }
    m_canvas.fillPolygon(screen, n, opaqueColour(m_style.colour));
    if (m_style.outlineWidth > 0)
        m_canvas.drawPolyline(screen, n, opaqueColour(m_style.outlineColour), uint32_t(m_style.outlineWidth), false);
}

void Ribbon::draw(const gfx::MapPoint* p, int32_t count)
{
    if (!p || count < 2)
        return;
    uint8_t smoothLines = 0, smoothFills = 0;
    int32_t profileParam = 0;
    m_canvas.getSmoothing(smoothLines, smoothFills, profileParam);
    // With smoothing on, widths above 2 lose one pixel, so 3 becomes 2 and this step never yields
    // the thin width 1. The test for -1 comes first because the unsigned cast would turn it into a
    // very large width.
    if ((smoothLines || smoothFills) && m_style.width != -1 && uint32_t(m_style.width) > 2)
        m_style.width -= 1;
    // The width has its special values sorted out before the conversion to map units: 1 and -1 go
    // to thin, and other values below 1 draw nothing.
    if (m_style.width == 1 || m_style.width == -1) {
        thin(p, count);
        return;
    }
    if (m_style.width <= 0)
        return;
    m_width = m_view.pixelsToMapUnits(m_style.width);
    const bool straightDown = m_view.tilt == straightDownTilt;
    // Round ends are skipped when the end segment is no longer than a quarter of the width on both
    // axes. With a width of 40 the limit is 10, so a segment of (8, 9) gets no dot and one of (12,
    // 0) does.
    const int32_t quarter = m_width / 4;

    const gfx::MapPoint& p0 = p[0];
    const Vec d0 = between(p0, p[1]);
    const Vec o0 = offset(d0);
    const int32_t z0 = cornerZ(p0.z);
    gfx::MapPoint ls = m_style.oneSided ? gfx::MapPoint{p0.x, p0.y, z0} : shifted(p0, o0, 1, z0);
    gfx::MapPoint rs = shifted(p0, o0, -1, z0);
    if (!m_outlineOnly) {
        // Dot or cap is painted before the first quad, so the quad covers the part that reaches
        // into the line.
        if (m_style.startCap == 0 && straightDown && (std::abs(d0.x) > quarter || std::abs(d0.y) > quarter))
            disc(p0, z0);
        else if (m_style.startCap == 3)
            cap(p0, d0, z0);
    }

    gfx::MapPoint prev = p0;
    int32_t cur = 1;
    // Handles the inner vertices only. Each pass draws the quad that ends at v and prepares the
    // start corners of the next one; the last segment is drawn after the loop because it carries
    // the end cap.
    while (cur < count - 1) {
        const gfx::MapPoint& v = p[cur];
        int32_t next = cur + 1;
        if (m_style.profile) {
            const int32_t half = m_width / 2;
            // Profile lines skip following vertices that lie within half a width of v on both
            // axes, since such short segments would give crowded joins. The skip ends at count - 3
            // at the latest, so the last two vertices are never passed over.
            while (next + 2 < count - 1 && std::abs(int64_t(p[next].x) - v.x) <= half &&
                   std::abs(int64_t(p[next].y) - v.y) <= half)
                ++next;
        }
        const Vec dp = between(prev, v);
        const Vec dn = between(v, p[next]);
        // The sign gives the side of the bend: a positive value puts the inside on the + offset
        // side, a negative one on the - side. Zero means the line goes straight on or doubles
        // back, and the corners stay as they are.
        const int64_t cross = int64_t(dp.x) * dn.y - int64_t(dp.y) * dn.x;
        const Vec op = offset(dp);
        const Vec on = offset(dn);
        const int32_t zv = cornerZ(v.z);
        gfx::MapPoint le = m_style.oneSided ? gfx::MapPoint{v.x, v.y, zv} : shifted(v, op, 1, zv);
        gfx::MapPoint re = shifted(v, op, -1, zv);
        gfx::MapPoint nls = m_style.oneSided ? gfx::MapPoint{v.x, v.y, zv} : shifted(v, on, 1, zv);
        gfx::MapPoint nrs = shifted(v, on, -1, zv);
        int inner = 0;
        if (cross != 0) {
            // A one-sided ribbon has only its right edge offset, so that edge is the one to mitre
            // whichever way the line turns.
            inner = m_style.oneSided ? -1 : (cross > 0 ? 1 : -1);
            const gfx::MapPoint& start = inner > 0 ? ls : rs;
            const gfx::MapPoint q = shifted(v, on, inner, zv);
            // Finds where the incoming edge, from start along dp, meets the outgoing edge, through
            // q along dn; the crossing lies at num / cross of the way along dp. Take dp (100, 0),
            // dn (0, 100) and v (100, 0), with inner offsets (0, 10) and (-10, 0). Then start is
            // (0, 10), q is (90, 0), num is 9000 and cross is 10000, so the corner is (90, 10).
            const int64_t num = int64_t(dn.x) * (int64_t(start.y) - q.y) - int64_t(dn.y) * (int64_t(start.x) - q.x);
            // Accepts a crossing only between 0 and 1 along the incoming edge. Beyond that the
            // segment is shorter than the mitre needs, and the corner would fall outside the quad.
            bool use = num == 0 || ((num > 0) == (cross > 0) && std::llabs(num) <= std::llabs(cross));
            // Here the offset edge is on the outside of the bend and has to be extended past v.
            // The fraction is then above 1, so the range test does not apply.
            if (m_style.oneSided && cross > 0)
                use = true;
            if (use && !m_style.oneSided) {
                const gfx::MapPoint far = shifted(p[next], on, inner, zv);
                const gfx::MapPoint near = shifted(v, op, inner, zv);
                const int64_t c2 = int64_t(dp.x) * (int64_t(far.y) - near.y) - int64_t(dp.y) * (int64_t(far.x) - near.x);
                // The same check for the outgoing segment: its far inner corner must have crossed
                // the incoming inner edge, otherwise it ends before the mitre point.
                use = c2 == 0 || sign64(c2) == sign64(cross);
            }
            if (use) {
                const gfx::MapPoint miter{saturate(int64_t(start.x) + mulDiv64(dp.x, num, cross)),
                                          saturate(int64_t(start.y) + mulDiv64(dp.y, num, cross)), zv};
                // Both quads get the same corner, so on the inside of the bend they meet instead
                // of overlapping.
                if (inner > 0) {
                    le = miter;
                    nls = miter;
                } else {
                    re = miter;
                    nrs = miter;
                }
            }
        }
        gfx::Point quad[4];
        if (screenQuad(ls, le, re, rs, quad)) {
            // Only a centred ribbon leaves a wedge on the outside of a bend. A one-sided one has v
            // itself on its left edge and a shared mitre, where one was found, on its right.
            const bool turn = cross != 0 && !m_style.oneSided;
            const gfx::MapPoint& outerStart = inner > 0 ? nrs : nls;
            if (m_outlineOnly) {
                m_canvas.markPolygon(quad, 4);
                if (turn) {
                    const gfx::Point x = screenAt(outerStart, joinZ(v.z));
                    // If the outer corner falls on an end corner of the quad, the triangle has no
                    // area and is left out.
                    if (!(x == quad[0]) && !(x == quad[3])) {
                        const gfx::Point tri[3] = {quad[0], quad[3], x};
                        m_canvas.markPolygon(tri, 3);
                    }
                }
            } else if (!turn) {
                drawLineQuad(m_skin.get(), m_canvas, quad, m_style);
            } else {
                join(quad, screenAt(outerStart, joinZ(v.z)), inner > 0, 0);
            }
        }
        // The corners move on even when the quad was clipped away, because the next quad starts
        // from them.
        ls = nls;
        rs = nrs;
        prev = v;
        cur = next;
    }

    const gfx::MapPoint& e = p[count - 1];
    const Vec dl = between(prev, e);
    const int32_t ze = cornerZ(e.z);
    gfx::MapPoint body{e.x, e.y, ze};
    if (m_style.endCap == 2) {
        int32_t ax = 0, ay = 0;
        // Ends the body 8/5 of the width before the tip to make room for the head: a width of 50
        // stops it 80 units short.
        alongOffset(m_view, saturate(8 * int64_t(m_width) / 5), dl.x, dl.y, ax, ay);
        body = gfx::MapPoint{saturate(int64_t(e.x) - ax), saturate(int64_t(e.y) - ay), ze};
    }
    const Vec ol = offset(dl);
    const gfx::MapPoint le = m_style.oneSided ? body : shifted(body, ol, 1, ze);
    const gfx::MapPoint re = shifted(body, ol, -1, ze);
    gfx::Point quad[4];
    if (screenQuad(ls, le, re, rs, quad)) {
        if (m_outlineOnly) {
            m_canvas.markPolygon(quad, 4);
        } else {
            // The dot comes before the last quad for the same reason as at the start. End caps 2
            // and 3 have shapes of their own.
            if (m_style.endCap != 2 && m_style.endCap != 3 && straightDown &&
                (std::abs(int64_t(e.x) - prev.x) > quarter || std::abs(int64_t(e.y) - prev.y) > quarter))
                disc(e, ze);
            drawLineQuad(m_skin.get(), m_canvas, quad, m_style);
        }
    }
    if (m_style.endCap == 3 && !m_outlineOnly)
        cap(e, Vec{saturate(-int64_t(dl.x)), saturate(-int64_t(dl.y))}, ze);
    if (m_style.endCap == 2)
        arrowHead(body, e, dl, ol, ze);
}

}  // namespace

void drawWideLine(const MapView& view, os::Canvas& canvas, const gfx::Point* points, int32_t count,
                  const LineStyle& style, bool outlineOnly)
{
    if (!points || count < 2)
        return;
    os::Vector<gfx::MapPoint> lifted;
    // If the copy cannot be allocated, the line is not drawn.
    if (!lifted.resize(uint32_t(count)))
        return;
    for (int32_t i = 0; i < count; ++i)
        lifted[uint32_t(i)] = gfx::MapPoint{points[i].x, points[i].y, 0};
    Ribbon(view, canvas, style, outlineOnly, false).draw(lifted.data(), count);
}

void drawWideLine3(const MapView& view, os::Canvas& canvas, const gfx::MapPoint* points, int32_t count,
                   const LineStyle& style, bool outlineOnly)
{
    Ribbon(view, canvas, style, outlineOnly, true).draw(points, count);
}

// Looks up the style level for the type, kind and view, then picks a drawing call. The ready
// screen points serve the canvas calls; the map points are used only when a tilted view needs a
// ribbon with perspective.
int32_t drawLineByType(SkinStyle& style, const MapView& view, os::Canvas& canvas, const gfx::Point* points,
                       int32_t count, const gfx::Point* screen, int32_t screenCount, uint32_t type, uint32_t kind)
{
    PolylineStyleLevel* level = lineStyle(style.polylineStyles, styleKey(uint16_t(type), kind), view);
    if (!level || level->evaluated.pixelWidthA == 0)
        return 0;
    const PolylineStyleLevel::Evaluated& e = level->evaluated;
    const bool tilted = view.tilt != straightDownTilt;
    // A negative pixel width is drawn as 1, but the return value is the style's own number.
    const uint32_t width = uint32_t(std::max(e.pixelWidthA, 1));
    if (e.pixelWidthB != 0 && e.kindB >= 0) {
        const uint32_t casing = uint32_t(std::max(e.pixelWidthB, 1));
        // Only when both kinds are 0 can the line and its casing be drawn as one outlined line.
        // Otherwise each is drawn as a styled polyline, the second on top of the first.
        if (e.kindA == 0 && e.kindB == 0) {
            if (!tilted) {
                canvas.drawPolylineOutlined(screen, screenCount, opaqueColour(e.colourA), opaqueColour(e.colourB), width,
                                            casing, false);
            } else {
                LineStyle s = makeLineStyle(int32_t(width), e.colourA, int32_t(casing), e.colourB, 0, 0, 0, 3, 3, 0, 0);
                drawWideLine(view, canvas, points, count, s, false);
            }
        } else {
            canvas.drawStyledPolyline(screen, screenCount, uint32_t(e.kindA), int32_t(width), opaqueColour(e.colourA));
            canvas.drawStyledPolyline(screen, screenCount, uint32_t(e.kindB), int32_t(casing), opaqueColour(e.colourB));
        }
    } else if (e.kindA == 0) {
        if (!tilted) {
            canvas.drawPolyline(screen, screenCount, opaqueColour(e.colourA), width, false);
        } else {
            LineStyle s = makeLineStyle(int32_t(width), e.colourA, 0, 0xFF000000u, 0, 0, 0, 3, 3, 0, 0);
            drawWideLine(view, canvas, points, count, s, false);
        }
    } else {
        canvas.drawStyledPolyline(screen, screenCount, uint32_t(e.kindA), int32_t(width), opaqueColour(e.colourA));
    }
    return e.pixelWidthA;
}

void drawLineGeometry(StyledPolyline::PointRange& range, const MapView& view, os::Canvas& canvas,
                      const LineStyle& style, bool outlineOnly)
{
    if (!range.hasPoints() || range.count < 2)
        return;
    // At a coarse scale seen straight down, a line without a profile is drawn as a canvas
    // polyline, which saves building the ribbon.
    const bool coarseFlat = isCoarseScaleLevel(view.level) && view.tilt == straightDownTilt && !style.profile;
    if ((style.width == 1 && style.outlineWidth == 0) || coarseFlat) {
        const uint32_t n = projectClipped(range, view);
        if (n < 2 || range.screenIndex < 0)
            return;
        // Fetched after projecting, because projecting can add to the screen pool and move its
        // storage.
        const gfx::Point* screen = range.pools().screen.data() + range.screenIndex;
        if (style.width == 1 && style.outlineWidth == 0) {
            canvas.drawPolyline(screen, int32_t(n), opaqueColour(style.colour), 1, false);
            return;
        }
        // The current skin only for the patterns, which few lines have.
        if (style.patternKind) {
            uint32_t bits = 0, period = 0;
            hatchPattern(SkinStyle::current().get(), bits, period);
            canvas.setLinePattern(style.patternKind, style.patternColour, bits, period, style.oneSided);
        }
        // The canvas keeps this setting between calls, so it is saved here and put back after
        // drawing, as the line pattern is cleared below.
        const uint8_t caps = canvas.roundCaps();
        if (style.startCap == 3 || style.endCap == 3)
            canvas.setRoundCaps(1);
        // Lays down the solid fill when there is no casing or a dotted one. An outline width of -1
        // then draws its dots over this fill further down, so the order matters.
        if (style.width != -1 && (style.outlineWidth == 0 || style.outlineWidth == -1))
            canvas.drawPolyline(screen, int32_t(n), opaqueColour(style.colour), uint32_t(std::max(style.width, 1)), false);
        if (style.outlineWidth != -1) {
            if (style.width == -1) {
                uint32_t bits = 0, period = 0;
                dottedPattern(SkinStyle::current().get(), bits, period);
                canvas.drawPatternPolyline(screen, int32_t(n), opaqueColour(style.colour), bits, period);
            } else if (style.outlineWidth != 0) {
                canvas.drawPolylineOutlined(screen, int32_t(n), opaqueColour(style.colour), opaqueColour(style.outlineColour),
                                            uint32_t(std::max(style.width, 1)), uint32_t(style.outlineWidth), false);
            }
        } else {
            uint32_t bits = 0, period = 0;
            dottedPattern(SkinStyle::current().get(), bits, period);
            canvas.drawPatternPolyline(screen, int32_t(n), opaqueColour(style.outlineColour), bits, period);
        }
        canvas.setRoundCaps(caps);
        if (style.patternKind)
            canvas.setLinePattern(0, 0, 0, 0, 0);
        return;
    }
    // The range must not lose its pool entries while the ribbon is drawn, since the pointer goes
    // straight into the pool.
    if (range.mapIndex != -1)
        drawWideLine3(view, canvas, range.pools().map.data() + range.mapIndex, int32_t(range.count), style, outlineOnly);
    else if (range.planeIndex != -1)
        drawWideLine(view, canvas, range.pools().plane.data() + range.planeIndex, int32_t(range.count), style,
                     outlineOnly);
}

void drawLineGeometryForStyle(SkinStyle&, const MapView& view, os::Canvas& canvas, StyledPolyline::PointRange& range,
                              const LineStyle& line)
{
    drawLineGeometry(range, view, canvas, line, false);
}

}  // namespace render
