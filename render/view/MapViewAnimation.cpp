/*
 * Moves a view step by step towards a target view, and finds the level and centre at which points
 * or a rectangle fit the screen. A higher level shows more ground per pixel. The animation takes
 * centre and tilt over at once, while rotation and zoom advance by the ticks elapsed since the
 * times kept in the view. Fitting runs from zoomToRect through levelToFitRect to levelToFit, which
 * tries levels against the ground extents of the margin. Those extents are measured from the
 * centre pixel, so that pixel and the rotation factors must be set first.
 */
#include "os/core/FastMath.h"
#include "os/sys/TickCount.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

int64_t absolute(int64_t v)
{
    return v < 0 ? -v : v;
}

// Multiplies before dividing, so the result is truncated once; a zero divisor gives 0, which
// callers read as no extent.
int64_t fitScale(int64_t a, int64_t b, int64_t c)
{
    return c == 0 ? 0 : a * b / c;
}

// The screen's own rectangle when the caller gives no margin.
gfx::Rect marginOrScreen(const gfx::Rect* margin, const ScreenSize& screen)
{
    return margin ? *margin : gfx::Rect{0, 0, screen.width, screen.height};
}

}  // namespace

// Both angles are first brought into 0 to 359, and the difference is then folded to the shorter
// way round. From 350 to 10 the raw difference is -340, which becomes 20. A half turn keeps its
// sign: 0 to 180 gives 180, 180 to 0 gives -180.
int32_t angleDifference(int32_t a, int32_t b)
{
    a %= 360;
    if (a < 0)
        a += 360;
    b %= 360;
    if (b < 0)
        b += 360;
    int32_t d = b - a;
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

bool MapView::rotationDiffers(int32_t angle) const
{
    return std::abs(angleDifference(rotation, angle)) >= 1;
}

// The comparison is exact, so animateTowards has to land on the target zoom itself and not merely
// near it.
bool MapView::zoomDiffers(float z) const
{
    return std::fabs(zoom - z) > 0.0f;
}

// Tilt and centre pixel are not compared: views that differ in these alone count as equal.
bool MapView::differsFrom(const MapView& other) const
{
    return centerX != other.centerX || centerY != other.centerY || zoomDiffers(other.zoom) ||
           angleDifference(rotation, other.rotation) != 0;
}

// A factor of 2 asks for half the present units per pixel. The ladder is searched from the
// coarsest level down for the first one finer than that.
float MapView::zoomForScaleFactor(float factor, int32_t unitSystem) const
{
    if (factor == 1.0f || !std::isfinite(factor) || factor <= 0.0f || pixels == 0)
        return zoom;
    float wanted = (float(flatUnits) / float(pixels)) / factor;
    auto ratio = [unitSystem](int32_t l) {
        int32_t p = 0, u = 0;
        ladderScale(l, p, u, unitSystem);
        return p == 0 ? 0.0f : float(u) / float(p);
    };
    for (int32_t l = 28; l >= 0; --l) {
        float r = ratio(l);
        if (r < wanted) {
            if (l == 28)
                return 28.0f;
            // Level l + 1 was not below the wanted ratio, so the divisor is positive and the
            // fraction is at most 1. With ratios 10 and 20 at levels 14 and 15, a wanted 15 gives
            // 14.5.
            return float(l) + (wanted - r) / (ratio(l + 1) - r);
        }
    }
    return 0.0f;
}

// The answer tells whether zoom still has some way to go. A turn in progress does not make it
// true.
bool MapView::animateTowards(const MapView& target, const ScreenSize& screen, int32_t unitSystem, bool smooth)
{
    uint32_t now = os::tickCount();
    if (target.centerPixelX != centerPixelX || target.centerPixelY != centerPixelY) {
        centerPixelX = target.centerPixelX;
        centerPixelY = target.centerPixelY;
        normalCenterPixelY = target.normalCenterPixelY;
        globeCenterPixelY = target.globeCenterPixelY;
    }
    ownerFlag = target.ownerFlag;
    setCenter(MapViewListener::none(), {target.centerX, target.centerY});
    setTilt(screen, target.requestedTilt);

    int32_t d = angleDifference(rotation, target.rotation);
    if (d != 0) {
        if (rotationAnimationTick == 0 || rotationTarget != target.rotation) {
            // The speed is fixed from the angle at the start of a turn, or when its target
            // changes, so the turn does not slow down as the gap closes.
            rotationSpeed = std::clamp(std::abs(d), 3, 45);
            rotationTarget = target.rotation;
        }
        if (rotationAnimationTick == 0)
            rotationAnimationTick = now;
        // Rounds to whole degrees: speed 30 over 100 ticks gives 3. While this is 0 the start tick
        // stays put, so short frames add up; at speed 3 the first degree comes after 167 ticks.
        uint32_t step = (uint32_t(now - rotationAnimationTick) * uint32_t(rotationSpeed) + 500) / 1000;
        if (step > 0) {
            int32_t turn = int32_t(std::min<uint32_t>(step, uint32_t(std::abs(d))));
            setRotation(rotation + (d > 0 ? turn : -turn));
            // A tick of 0 marks the turn as finished, which lets the next one choose its own
            // speed.
            rotationAnimationTick = angleDifference(rotation, target.rotation) != 0 ? now : 0;
        }
    }

    if (!zoomDiffers(target.zoom))
        return false;
    if (zoomAnimationTick == 0)
        zoomAnimationTick = now;
    float z = target.zoom;
    if (smooth) {
        float dz = target.zoom - zoom;
        float m = std::min(std::fabs(dz), 0.95f);
        float e = 1.0f - m;
        // The rate falls as the gap closes: for a gap of 0.5, e is 0.5 and the factor 0.9375, so
        // 16 ticks move the zoom by 0.03.
        float v = (1.0f - e * e * e * e) * float(uint32_t(now - zoomAnimationTick)) * 2.0f * 0.001f;
        // Once the step would leave 0.01 or less, z stays at the target, which ends the animation
        // without overshooting.
        if (std::fabs(dz) - std::fabs(v) > 0.01f)
            z = zoom + (dz < 0 ? -v : v);
    }
    setZoom(screen, unitSystem, MapViewListener::none(), z, 0);
    bool differs = zoomDiffers(target.zoom);
    if (differs)
        zoomAnimationTick = now;
    return differs;
}

void MapView::groundExtentsOfScreenRect(const ScreenSize& screen, const gfx::Rect& margin, int32_t tiltDegrees,
                                        int32_t atLevel, int32_t unitSystem, int32_t& left, int32_t& right,
                                        int32_t& top, int32_t& bottom) const
{
    int32_t l = atLevel, p = 0, u = 0;
    ladderScale(l, p, u, unitSystem);
    int64_t w = int64_t(centerPixelX) - margin.minX, e = int64_t(margin.maxX) - centerPixelX;
    int64_t n = int64_t(centerPixelY) - margin.minY, b = int64_t(margin.maxY) - centerPixelY;
    // Straight down, and for angles outside 10 to 89, every pixel covers the same ground, so a
    // plain scale is enough.
    if (tiltDegrees == 90 || tiltDegrees < 10 || tiltDegrees > 89) {
        left = int32_t(absolute(fitScale(w, u, p)));
        right = int32_t(absolute(fitScale(e, u, p)));
        top = int32_t(absolute(fitScale(n, u, p)));
        bottom = int32_t(absolute(fitScale(b, u, p)));
        return;
    }
    int64_t h, eye, row;
    if (tiltDegrees == tilt && std::fabs(zoom - float(atLevel)) <= 0.5f) {
        h = horizonPixels, eye = eyeDistancePixels, row = depressionRowY[2];
    } else {
        int32_t a = int32_t(std::floor(double(tiltDegrees) * 5965232.5));
        int32_t s, c;
        sinCosMapAngle(a, s, c);
        // The same quantities are derived for another tilt from an eye distance of 1.1 screen
        // heights: h is the tangent times d, and eye is d over the cosine. At 45 degrees and
        // height 1000 they are about 1100 and 1555.
        int64_t d = (int64_t(11) * screen.height) / 10;
        h = c == 0 ? 0 : int64_t(s) * d / c;
        eye = c == 0 ? 0 : (d << 15) / c;
        int32_t s2, c2;
        sinCosMapAngle(a - 79337591, s2, c2);
        row = centerPixelY - (c2 == 0 ? 0 : int64_t(s2) * d / c2);
    }
    // Rows are counted from the horizon here. The sides are measured on the margin's bottom row,
    // where a tilted view shows the least width. With h 1100, eye 1555 and b 400, the bottom
    // extent is 400 * 1555 / 1500, or 414 pixels' worth of ground.
    int64_t widthRow = b + h;
    left = int32_t(absolute(fitScale(fitScale(w, u, p), h, widthRow)));
    right = int32_t(absolute(fitScale(fitScale(e, u, p), h, widthRow)));
    bottom = int32_t(absolute(fitScale(fitScale(b * eye, u, p), 1, widthRow)));
    // Rows above this limit are left out, because the ground they cover grows without bound
    // towards the horizon.
    int64_t y0 = std::max<int64_t>(margin.minY, row);
    int64_t depth = absolute(y0 - centerPixelY + h);
    top = int32_t(absolute(fitScale(fitScale((int64_t(centerPixelY) - y0) * eye, u, p), 1, depth)));
}

int32_t MapView::levelToFit(const ScreenSize& screen, int32_t unitSystem, const gfx::Point* points, int32_t n,
                            const gfx::Rect* marginRect, const gfx::Point* anchor) const
{
    if (n < 2 || !points)
        return level;
    gfx::Rect margin = marginOrScreen(marginRect, screen);
    gfx::Point origin = anchor ? *anchor : points[0];
    int32_t cos = cosMapLatitude(points[0].y);
    // The bounding box in the cosine-scaled plane, turned by the view's rotation.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int32_t i = 0; i < n; ++i) {
        int64_t dx = (int64_t(points[i].x) - origin.x) * cos / 32768;
        int64_t dy = int64_t(points[i].y) - origin.y;
        int64_t x = dx, y = dy;
        if (rotation != 0) {
            x = (dx * rotationCos - dy * rotationSin) >> 10;
            y = (dx * rotationSin + dy * rotationCos) >> 10;
        }
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    int64_t width = maxX - minX, height = maxY - minY;
    // The smallest room left over in any direction, negative when the box does not fit. Without an
    // anchor the box may slide, so opposite sides are added: 300 + 300 against a width of 500
    // leaves 100. With an anchor each side must hold its own part.
    auto spareAt = [&](int32_t l) {
        int32_t t = requestedTilt == 90 ? 90 : std::max(requestedTilt, tiltRowAngle(tiltRowFor(requestedTilt, l)));
        int32_t left, right, top, bottom;
        groundExtentsOfScreenRect(screen, margin, t, l, unitSystem, left, right, top, bottom);
        if (!anchor)
            return std::min(int64_t(left) + right - width, int64_t(top) + bottom - height);
        // Centred on the anchor, which is the origin of the box.
        int64_t spare = int64_t(right) - absolute(maxX);
        spare = std::min(spare, int64_t(left) - absolute(minX));
        spare = std::min(spare, int64_t(top) - std::max<int64_t>(maxY, 0));
        spare = std::min(spare, int64_t(bottom) - std::max<int64_t>(-minY, 0));
        return spare;
    };
    // The search starts at the current level and stops at the first change between fitting and not
    // fitting. Level 28 is answered even if the box is still too large there.
    int32_t l = std::clamp(level, 0, 28);
    if (spareAt(l) < 0) {
        while (l < 28 && spareAt(l) < 0)
            ++l;
        return l;
    }
    while (l > 0 && spareAt(l - 1) >= 0)
        --l;
    return l;
}

int32_t MapView::levelToFitRect(const ScreenSize& screen, int32_t unitSystem, const gfx::Rect& rect,
                                const gfx::Rect* margin) const
{
    if (rect.isEmpty())
        return level;
    // All four corners are needed, since after a turn any of them may be the outermost.
    const gfx::Point corners[4] = {{rect.minX, rect.minY}, {rect.maxX, rect.minY}, {rect.maxX, rect.maxY},
                                   {rect.minX, rect.maxY}};
    return levelToFit(screen, unitSystem, corners, 4, margin, nullptr);
}

// The view is moved to the centre for the calculation and set back before returning, which is why
// the method is not const.
int32_t MapView::levelToFitRectAt(const ScreenSize& screen, int32_t unitSystem, const gfx::Point& centre,
                                  const gfx::Rect& rect)
{
    gfx::Point saved{centerX, centerY};
    setCenter(MapViewListener::none(), centre);
    int32_t result = levelToFitRect(screen, unitSystem, rect, nullptr);
    setCenter(MapViewListener::none(), saved);
    return result;
}

void MapView::zoomToRect(const ScreenSize& screen, int32_t unitSystem, MapViewListener& listener,
                         const gfx::Rect& rect, const gfx::Rect* marginRect)
{
    if (rect.isEmpty())
        return;
    gfx::Rect margin = marginOrScreen(marginRect, screen);
    setZoom(screen, unitSystem, listener, float(levelToFitRect(screen, unitSystem, rect, &margin)), 1);
    if (isTilted()) {
        // Place the rectangle's centre under the margin's centre through the inverse transform.
        gfx::Point target{margin.centerX(), margin.centerY()};
        // A tilted view has no single scale, so the shift is measured: centre on the rectangle,
        // see what lies under the target pixel, and move by the difference. If the rectangle's
        // centre is 1000 and 1200 lies under the target, the new centre is 800.
        setCenter(listener, {rect.centerX(), rect.centerY()});
        gfx::Point under = screenToMap(target);
        gfx::Point centre{int32_t(int64_t(centerX) + (int64_t(rect.centerX()) - under.x)),
                          int32_t(int64_t(centerY) + (int64_t(rect.centerY()) - under.y))};
        setCenter(listener, centre);
        return;
    }
    int32_t left, right, top, bottom;
    groundExtentsOfScreenRect(screen, margin, 90, level, unitSystem, left, right, top, bottom);
    int32_t cos = cosCenterLat == 0 ? 32768 : cosCenterLat;
    // Shifts by half the difference of the two sides. With left 300 and right 500 the margin's
    // centre is 100 to the right of the centre pixel, so the view centre goes 100 ground units
    // west.
    int64_t x = int64_t(rect.centerX()) - int64_t(((int64_t(left) + right) / 2 - left)) * 32768 / cos;
    int64_t y = int64_t(rect.centerY()) + (int64_t(top) + bottom) / 2 - top;
    setCenter(listener, {int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))});
}
