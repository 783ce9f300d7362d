/*
 * Draws the position cursor: a disc when the direction of travel is unknown, otherwise a shaded
 * chevron turned to it. drawPositionCursor() takes the position from the overlay sources, may snap
 * it to the view centre, drops it when it is not visible and projects it at its height. The
 * figures are built flat and then laid on the ground by the view, and the light functions shade
 * the chevron's four faces. The apex stays in file-wide state for cursorApexPointer().
 */
#include "render/overlays/PositionCursor.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/overlays/OverlaySources.h"
#include "render/style/ObjectStyles.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"

#include <algorithm>

namespace render {

namespace {

gfx::Point cursorApex;
// Either null or &cursorApex. Null means that no cursor was drawn since the last clearing, and the
// coordinates above are then stale.
const gfx::Point* apexPointer = nullptr;

constexpr uint32_t fillColourIndex = 16;
constexpr uint32_t outlineColourIndex = 17;
constexpr uint32_t haloColourIndex = 18;
constexpr gfx::Rect noCursorBounds{1, 1, 0, 0};

int32_t roundHalfUp(float v)
{
    // Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2.
    return os::floorToInt(v + 0.5f);
}

// The chevron's outline P0 .. P4 (P4 = P0) around s for the half width w and length l,
// turned by the angle whose cosine and sine are c and s.
void chevronPoints(const gfx::Point& at, float c, float s, int32_t w, int32_t l, gfx::Point out[5])
{
    // Angle 0 points up the screen: with w = 8 and l = 10 the points relative to the centre are
    // (+8, +8), the notch (0, +4), (-8, +8) and the tip (0, -10).
    const float fw = float(w), fl = float(l);
    out[0] = {at.x + roundHalfUp(c * fw - s * fw), at.y - roundHalfUp(-s * fw - c * fw)};
    out[1] = {at.x - roundHalfUp(s * fl * 0.4f), at.y + roundHalfUp(c * fl * 0.4f)};
    out[2] = {at.x + roundHalfUp(-c * fw - s * fw), at.y - roundHalfUp(s * fw - c * fw)};
    out[3] = {at.x + roundHalfUp(s * fl), at.y - roundHalfUp(c * fl)};
    out[4] = out[0];
}

void drawDisc(os::Canvas& canvas, const MapView& view, const gfx::Point& s, int32_t w, uint32_t c0, uint32_t c1,
              uint32_t c2, gfx::Rect& bounds)
{
    cursorApex = s;
    const int32_t r = (2 * w) / 3;
    // Only two axis ends are laid on the ground; their distances from the centre become the half
    // axes. With both at 8 the ellipse is 17 wide and high.
    gfx::Point ends[2] = {{s.x + r, s.y}, {s.x, s.y + r}};
    view.layFigureOnGround(s, ends, 2);
    const int32_t dx = ends[0].x - s.x, dy = ends[1].y - s.y;
    bounds = {s.x - dx, s.y - dy, s.x + dx + 1, s.y + dy + 1};
    canvas.fillEllipseOutlined(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY, c0, c1, 1);
    if (c1 != c2)
        canvas.drawEllipse(bounds.minX - 1, bounds.minY - 1, bounds.maxX + 1, bounds.maxY + 1, c2);
}

void drawChevron(os::Canvas& canvas, const MapView& view, const gfx::Point& s, float direction, int32_t w,
                 uint32_t c0, uint32_t c1, uint32_t c2, gfx::Rect& bounds)
{
    const int32_t l = (5 * w) / 4;
    const float angle = (direction - float(view.rotation)) * 3.1415927f / 180.0f;
    const float c = os::fastCos(angle), sn = os::fastSin(angle);
    if (c1 != c2) {
        gfx::Point halo[5];
        chevronPoints(s, c, sn, w + 3, l + 3, halo);
        view.layFigureOnGround(s, halo, 5);
        canvas.drawPolyline(halo, 5, c2, 3, false);
    }
    // P0 .. P4 and the apex A, laid on the ground together.
    gfx::Point p[6];
    chevronPoints(s, c, sn, w, l, p);
    p[5] = s;
    view.layFigureOnGround(s, p, 6);
    gfx::Point& a = p[5];
    // In a tilted view the apex is raised by 15 percent of the length, about 3 pixels for l = 20,
    // before the light factors are taken from it.
    if (view.isTilted())
        a.y = int32_t(float(a.y) - float(l) * 0.15f);
    cursorApex = a;
    // The light keeps a fixed offset from the apex, so the shading depends on the chevron's shape
    // and turn, not on its place on the screen.
    const gfx::Point light{a.x + 50, a.y + 50};
    int32_t k[4];
    for (int32_t i = 0; i < 4; ++i)
        k[i] = lightFactor(light, a, p[i]);
    const int32_t e01 = edgeLightFactor(light, a, p[0], p[1]);
    const int32_t e12 = edgeLightFactor(light, a, p[1], p[2]);
    const int32_t e23 = edgeLightFactor(light, a, p[2], p[3]);
    const int32_t e03 = edgeLightFactor(light, a, p[0], p[3]);
    // Faces and shades share their index and have to stay in step. A shade is the larger of the
    // mean of the face's two corner factors and the factor of its outer edge.
    const gfx::Point faces[4][3] = {{p[3], a, p[2]}, {p[0], a, p[3]}, {p[0], a, p[1]}, {p[1], a, p[2]}};
    const int32_t shades[4] = {std::max((k[2] + k[3]) / 2, e23), std::max((k[0] + k[3]) / 2, e03),
                               std::max((k[0] + k[1]) / 2, e01), std::max((k[1] + k[2]) / 2, e12)};
    bounds = {p[3].x, p[3].y, p[2].x, p[2].y};
    for (int32_t f = 0; f < 4; ++f) {
        fillShadedPolygon(canvas, faces[f], 3, c0, shades[f]);
        bounds.extendByPoints(faces[f], 3);
    }
    canvas.drawPolyline(p, 5, c1, 1, false);
    const gfx::Point ridgeLeft[3] = {p[3], a, p[2]};
    const gfx::Point ridgeRight[3] = {p[0], a, p[3]};
    canvas.drawPolyline(ridgeLeft, 3, c1, 1, false);
    canvas.drawPolyline(ridgeRight, 3, c1, 1, false);
}

// Screen-sized vectors take the integer root; longer ones (not met on a screen) the
// rounded wide one.
int64_t vectorLength(int64_t x, int64_t y)
{
    const uint64_t sum = uint64_t(x * x) + uint64_t(y * y);
    return sum <= UINT32_MAX ? int64_t(os::isqrt(uint32_t(sum))) : int64_t(os::isqrt64(sum));
}

}  // namespace

const gfx::Point* cursorApexPointer()
{
    return apexPointer;
}

void clearCursorApexPointer()
{
    apexPointer = nullptr;
}

void snapCursorToViewCentre(int32_t& x, int32_t& y, const MapView& view)
{
    if (view.ownerFlag != 0 && overlaySources().fixTransition() != 1) {
        x = view.centerX;
        y = view.centerY;
    }
}

// Gives the cosine of the angle at the apex between the light and p, scaled to 256, and 0 beyond
// 90 degrees: apex (0, 0), light (50, 50) and p (10, 0) give about 181. A light or point on the
// apex itself counts as fully lit.
int32_t lightFactor(const gfx::Point& light, const gfx::Point& apex, const gfx::Point& p)
{
    if (apex == light || apex == p)
        return 256;
    const int64_t ax = int64_t(apex.x) - light.x, ay = int64_t(apex.y) - light.y;
    const int64_t bx = int64_t(apex.x) - p.x, by = int64_t(apex.y) - p.y;
    const int64_t d = ax * bx + ay * by;
    if (d < 0)
        return 0;
    const int64_t la = vectorLength(ax, ay), lb = vectorLength(bx, by);
    if (la == 0 || lb == 0)
        return 256;
    const int64_t f = ((d * 256) / la) / lb;
    return int32_t(std::min<int64_t>(256, f < 0 ? -f : f));
}

int32_t edgeLightFactor(const gfx::Point& light, const gfx::Point& apex, const gfx::Point& p, const gfx::Point& q)
{
    const int64_t mx = int64_t(p.x) + q.x - 2 * int64_t(apex.x), my = int64_t(p.y) + q.y - 2 * int64_t(apex.y);
    const int64_t nx = int64_t(q.y) - p.y, ny = int64_t(p.x) - q.x;
    // The normal of the edge is turned to point away from the apex: apex (0, 0), p (10, -5) and q
    // (10, 5) give (10, 0), and that direction is lit like a point.
    const bool outward = mx * nx + my * ny > 0;
    const gfx::Point moved{int32_t(apex.x + (outward ? nx : -nx)), int32_t(apex.y + (outward ? ny : -ny))};
    return lightFactor(light, apex, moved);
}

void fillShadedPolygon(os::Canvas& canvas, const gfx::Point* points, int32_t n, uint32_t colour, int32_t factor)
{
    // The 92 keeps unlit faces from going black: factor 0 scales a channel of 200 to 71, and 164
    // or more leaves the colour unchanged.
    const uint32_t g = uint32_t(std::clamp(factor + 92, 0, 256));
    const uint32_t b = ((colour & 0xFF) * g) >> 8;
    const uint32_t gr = (((colour >> 8) & 0xFF) * g) >> 8;
    const uint32_t r = (((colour >> 16) & 0xFF) * g) >> 8;
    canvas.fillPolygon(points, n, (colour & 0xFF000000u) | r << 16 | gr << 8 | b);
}

void drawPositionCursor(os::Canvas& canvas, const MapView& view, gfx::Rect& bounds)
{
    // Both are reset before the first return, so a cursor that is not drawn leaves empty bounds
    // and no apex.
    bounds = noCursorBounds;
    apexPointer = nullptr;
    OverlaySources& sources = overlaySources();
    const PositionAnswer position = sources.currentPosition(0xFFFFFFFFu);
    if (!(position.flags & PositionAnswer::validPosition))
        return;
    gfx::Point p{position.x, position.y};
    snapCursorToViewCentre(p.x, p.y, view);
    ScreenSize screen = sources.screenSize();
    if (screen.width <= 0 || screen.height <= 0)
        screen = {canvas.width(), canvas.height()};
    gfx::Rect visible;
    view.visibleMapRect(screen, visible);
    if (!view.isPointVisible(visible, p))
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    gfx::Point s;
    view.mapToScreen3D(p.x, p.y, position.height, s);
    // Set only past the last return; both figures below write cursorApex, so the pointer never
    // outlives a skipped drawing.
    apexPointer = &cursorApex;
    const int32_t w = int32_t(colourWidth(*style, view, fillColourIndex));
    const uint32_t c0 = style->colour(fillColourIndex), c1 = style->colour(outlineColourIndex),
                   c2 = style->colour(haloColourIndex);
    if (!(position.flags & PositionAnswer::validDirection))
        drawDisc(canvas, view, s, w, c0, c1, c2, bounds);
    else
        drawChevron(canvas, view, s, position.direction, w, c0, c1, c2, bounds);
}

}  // namespace render
