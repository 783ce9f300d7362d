/*
 * Turns a polyline in pixels into a ribbon of quads, at most one per segment, drawn in path order.
 * At each inner vertex it finds where the current segment's two edges end and the next one's
 * start, moves the inner corner to a mitre where the segments are long enough, and fills the outer
 * gap with a triangle. The start points ls and rs carry this result from one segment to the next.
 * The last segment is handled after the loop, since an arrow head may shorten it.
 */
#include "render/pictures/ScreenWideLine.h"

#include "render/pictures/PictureSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render {

namespace {

struct Offset {
    int32_t x = 0;
    int32_t y = 0;
};

// Saturates, so that far-off coordinates stay at the integer limit instead of wrapping to the
// other side.
int32_t clampToInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

gfx::Point moved(gfx::Point p, Offset o, int sign)
{
    return {clampToInt(int64_t(p.x) + sign * int64_t(o.x)), clampToInt(int64_t(p.y) + sign * int64_t(o.y))};
}

Offset direction(gfx::Point a, gfx::Point b)
{
    return {clampToInt(int64_t(b.x) - a.x), clampToInt(int64_t(b.y) - a.y)};
}

class ScreenRibbon {
public:
    ScreenRibbon(PictureSurface& surface, const LineStyle& style)
        : m_surface(surface)
        , m_style(style)
    {
    }

    void draw(const gfx::Point* p, int32_t count);

private:
    // A two-sided line puts half the normal on each side of the path, truncated: a component of 5
    // gives 2 and 2. A one-sided line keeps the whole normal for its right edge, as its left edge
    // is the path itself.
    Offset offset(Offset d) const
    {
        Offset o;
        segmentNormal(m_width, d.x, d.y, o.x, o.y);
        if (!m_style.oneSided) {
            o.x /= 2;
            o.y /= 2;
        }
        return o;
    }
    void quad(gfx::Point le, gfx::Point ls, gfx::Point rs, gfx::Point re)
    {
        // Skips quads without area: folded onto a diagonal, or with no length along either edge.
        if ((le == rs && ls == re) || (le == ls && rs == re))
            return;
        const gfx::Point q[4] = {le, ls, rs, re};
        m_surface.fillLineQuad(q, m_style);
    }
    void arrowHead(gfx::Point body, gfx::Point e, Offset d, Offset o, int32_t length);

    PictureSurface& m_surface;
    // A copy, because fillLineQuad takes the style by non-const reference.
    LineStyle m_style;
    // Set by draw before the first call of offset.
    int32_t m_width = 0;
};

void ScreenRibbon::arrowHead(gfx::Point body, gfx::Point e, Offset d, Offset o, int32_t length)
{
    Offset oh;
    segmentNormal(clampToInt(3 * int64_t(length) / 2), d.x, d.y, oh.x, oh.y);
    // The normal is not halved here, so for a length of 10 each wing is set off by a normal of
    // width 15. The open outline starts and ends at the ribbon's edges, leaving no line across the
    // joint.
    const gfx::Point outline[5] = {moved(body, o, 1), moved(body, oh, 1), e, moved(body, oh, -1), moved(body, o, -1)};
    m_surface.fillPolygon(outline + 1, 4, m_style.colour);
    if (m_style.outlineWidth > 0)
        m_surface.drawPolyline(outline, 5, m_style.outlineColour);
}

void ScreenRibbon::draw(const gfx::Point* p, int32_t count)
{
    if (!p || count < 2 || m_style.width <= 0)
        return;
    m_width = m_style.width;
    // Only the ribbon narrows, 5 to 4 for example; the arrow head is still sized from the style's
    // width.
    if (m_surface.smoothing() && uint32_t(m_width) > 2)
        m_width -= 1;

    const Offset d0 = direction(p[0], p[1]);
    const Offset o0 = offset(d0);
    gfx::Point ls = m_style.oneSided ? p[0] : moved(p[0], o0, 1);
    gfx::Point rs = moved(p[0], o0, -1);
    gfx::Point prev = p[0];
    for (int32_t i = 1; i < count - 1; ++i) {
        const gfx::Point v = p[i];
        const Offset dp = direction(prev, v);
        const Offset dn = direction(v, p[i + 1]);
        const int64_t cross = int64_t(dp.x) * dn.y - int64_t(dp.y) * dn.x;
        const Offset op = offset(dp);
        const Offset on = offset(dn);
        gfx::Point le = m_style.oneSided ? v : moved(v, op, 1);
        gfx::Point re = moved(v, op, -1);
        gfx::Point nls = m_style.oneSided ? v : moved(v, on, 1);
        gfx::Point nrs = moved(v, on, -1);
        int inner = 0;
        // The sign of the cross product gives the inner side of the turn. At 0 the path runs
        // straight on or doubles back, and the edges need neither mitre nor triangle.
        if (cross != 0) {
            inner = m_style.oneSided ? -1 : (cross > 0 ? 1 : -1);
            const gfx::Point start = inner > 0 ? ls : rs;
            const gfx::Point q = moved(v, on, inner);
            // The current inner edge meets the next one at start + dp * num / cross, so num /
            // cross must lie in 0 to 1. With dp (10,0), dn (0,10), start (0,2) and q (8,0), num is
            // 80 and cross 100, which puts the mitre at (8,2).
            const int64_t num = int64_t(dn.x) * (int64_t(start.y) - q.y) - int64_t(dn.y) * (int64_t(start.x) - q.x);
            bool use = num == 0 || ((num > 0) == (cross > 0) && std::llabs(num) <= std::llabs(cross));
            // Here the offset edge is on the outside of the turn and its mitre lies beyond the
            // segment. It is taken anyway, since one-sided lines get no join triangle.
            if (m_style.oneSided && cross > 0)
                use = true;
            // The next inner edge must also reach across the current one; a next segment that is
            // too short ends before the crossing and keeps its square corner.
            if (use && !m_style.oneSided) {
                const gfx::Point far = moved(p[i + 1], on, inner);
                const gfx::Point near = moved(v, op, inner);
                const int64_t c2 =
                    int64_t(dp.x) * (int64_t(far.y) - near.y) - int64_t(dp.y) * (int64_t(far.x) - near.x);
                use = c2 == 0 || (c2 > 0) == (cross > 0);
            }
            if (use) {
                const gfx::Point miter{clampToInt(start.x + mulDiv64(dp.x, num, cross)),
                                       clampToInt(start.y + mulDiv64(dp.y, num, cross))};
                if (inner > 0)
                    le = nls = miter;
                else
                    re = nrs = miter;
            }
        }
        const bool twoStarts = !(ls == rs);
        quad(le, ls, rs, re);
        if (cross != 0 && !m_style.oneSided && twoStarts) {
            if (cross > 0) {
                // The order matters: the outlined second edge must be the outer rim, from this
                // segment's end to the next one's start.
                const gfx::Point tri[3] = {le, re, moved(v, on, -1)};
                m_surface.fillJoinTriangle(tri, m_style.colour, m_style.outlineColour, m_style.outlineWidth);
            } else {
                const gfx::Point tri[3] = {re, le, moved(v, on, 1)};
                m_surface.fillJoinTriangle(tri, m_style.colour, m_style.outlineColour, m_style.outlineWidth);
            }
        }
        ls = nls;
        rs = nrs;
        prev = v;
    }

    const gfx::Point e = p[count - 1];
    const Offset dl = direction(prev, e);
    const Offset ol = offset(dl);
    gfx::Point body = e;
    int32_t headLength = 0;
    const bool head = m_style.endCap == 2 && !m_style.oneSided;
    if (head) {
        const double length = std::sqrt(double(dl.x) * dl.x + double(dl.y) * dl.y);
        // The head is as long as the line is wide, but no longer than the last segment: width 8 on
        // a segment of length 5 gives 5.
        double a = m_style.width;
        if (a > length)
            a = std::trunc(length);
        headLength = int32_t(a);
        // A segment within one pixel of an axis steps back along one coordinate only. This also
        // keeps a zero-length segment away from the division.
        if (std::abs(dl.x) >= 2 && std::abs(dl.y) >= 2) {
            body = {clampToInt(int64_t(float(e.x) - float(a * dl.x / length))),
                    clampToInt(int64_t(float(e.y) - float(a * dl.y / length)))};
        } else if (std::abs(dl.x) >= 2) {
            body.x = clampToInt(int64_t(e.x) - (dl.x < 1 ? -int64_t(a) : int64_t(a)));
        } else {
            body.y = clampToInt(int64_t(e.y) - (dl.y < 1 ? -int64_t(a) : int64_t(a)));
        }
    }
    quad(m_style.oneSided ? body : moved(body, ol, 1), ls, rs, moved(body, ol, -1));
    if (head)
        arrowHead(body, e, dl, ol, headLength);
}

}  // namespace

void drawScreenWideLine(PictureSurface& surface, const gfx::Point* points, int32_t count, const LineStyle& style)
{
    ScreenRibbon(surface, style).draw(points, count);
}

}  // namespace render
