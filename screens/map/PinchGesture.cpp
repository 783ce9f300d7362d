/*
 * Turns pairs of finger positions into a zoom, a rotation and a map centre, measured against the
 * state saved when the fingers went down. The caller runs setReference, begin, update for later
 * pairs, then end. An update first passes a start test and a rest test, then chooses between
 * zooming, turning and sideways panning, and last recomputes the centre. Working from the saved
 * view keeps changes the caller applies in between from adding up.
 */
#include "screens/map/PinchGesture.h"

#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double degreesPerRadian = 57.29577951308232;
// sin 10 degrees in Q15.
constexpr int64_t sin10Q15 = 5690;

int64_t squared(int64_t v)
{
    return v * v;
}

int32_t distanceOf(int64_t dx, int64_t dy)
{
    const double d = std::sqrt(double(squared(dx) + squared(dy)));
    return d >= 2147483647.0 ? 2147483647 : int32_t(d);
}

int32_t wrapDegrees(int32_t angle)
{
    angle %= 360;
    return angle < 0 ? angle + 360 : angle;
}

}  // namespace

PinchGesture::PinchGesture() = default;

// Six millimetres in pixels, held to a range: 480 dpi gives 113, 160 dpi gives 37 and is raised to
// 60, 640 dpi gives 151 and is cut to 150.
int32_t PinchGesture::zoomThresholdFor(int32_t dpi)
{
    return std::clamp(int32_t(int64_t(std::max(dpi, 0)) * 60 / 254), 60, 150);
}

int32_t PinchGesture::startDistanceFor(int32_t dpi)
{
    return int32_t(int64_t(std::max(dpi, 0)) * 100 / 254);
}

void PinchGesture::setReference(const MapView& view, const gfx::Point& pixel, const Screen& screen)
{
    m_referenceMap = view.screenToMap(pixel);
    pinchCentre = m_referenceMap;
    m_screen = screen;
    m_referencePixel = pixel;
    m_zoomThreshold = zoomThresholdFor(screen.dpi);
}

void PinchGesture::toReferenceOffset(const MapView&, int64_t& x, int64_t& y) const
{
    // Upwards positive. The tilted view's perspective correction is left out: the fingers'
    // angle and distance ratios, which are all the gesture reads, change little with it.
    x = x - m_referencePixel.x;
    y = m_referencePixel.y - y;
}

void PinchGesture::begin(const MapView& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_startView = view;
    m_startMap1 = view.screenToMap(gfx::Point{x1, y1});
    const gfx::Point map2 = view.screenToMap(gfx::Point{x2, y2});
    m_startMid = gfx::Point{int32_t((int64_t(m_startMap1.x) + map2.x) / 2), int32_t((int64_t(m_startMap1.y) + map2.y) / 2)};

    const int32_t fingerDistance = distanceOf(int64_t(x2) - x1, int64_t(y2) - y1);
    // A turn of 10 degrees about one still finger moves the midpoint sideways by half the distance
    // times sin 10, so a smaller shift does not start a pan. Fingers 400 pixels apart give 34
    // pixels; close ones get the minimum.
    m_panThreshold = std::max<int32_t>(minPanThreshold, int32_t((fingerDistance * sin10Q15 / 2) >> 15));

    m_start[0] = x1;
    m_start[1] = y1;
    m_start[2] = x2;
    m_start[3] = y2;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    toReferenceOffset(view, ax, ay);
    toReferenceOffset(view, bx, by);
    m_startOffsetX = ax;
    m_startOffsetY = ay;
    // At least 1, because update divides by it.
    m_startDistance = std::max(1, distanceOf(bx - ax, by - ay));

    pinchZoom = view.zoom;
    m_startRotation = view.rotation;
    pinchRotation = view.rotation;
    pinchCentre = m_startMid;

    const double angle = std::atan2(double(by - ay), double(bx - ax));
    m_startSin = int32_t(std::lround(std::sin(angle) * 32768.0));
    m_startCos = int32_t(std::lround(std::cos(angle) * 32768.0));

    active = true;
    moved = growing = rotating = zooming = panning = false;
    m_hasApplied = false;
    for (Sample& sample : m_history)
        sample = Sample{};
    m_cursor = 0;
}

bool PinchGesture::hasStarted(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (moved)
        return true;
    // Both fingers share one sum: at 254 dpi the limit is 100 pixels, so one finger moving 80
    // falls short (6400 of 10000) while two moving 80 each pass (12800).
    const int64_t total = squared(int64_t(x1) - m_start[0]) + squared(int64_t(y1) - m_start[1]) +
                          squared(int64_t(x2) - m_start[2]) + squared(int64_t(y2) - m_start[3]);
    if (total < squared(startDistanceFor(m_screen.dpi)))
        return false;
    moved = true;
    return true;
}

bool PinchGesture::isResting(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_history[m_cursor] = Sample{x1, y1, x2, y2, true};
    m_cursor = (m_cursor + 1) % historySize;
    if (!m_hasApplied)
        return false;
    // Every slot must be filled and lie near the last applied positions. Those stay put while the
    // fingers rest, so a slow drift still ends the rest.
    for (const Sample& sample : m_history) {
        if (!sample.valid)
            return false;
        const int32_t values[4] = {sample.x1, sample.y1, sample.x2, sample.y2};
        for (int i = 0; i < 4; ++i) {
            if (std::llabs(int64_t(values[i]) - m_applied[i]) > restingPixels)
                return false;
        }
    }
    return true;
}

bool PinchGesture::update(const MapView& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!active || !hasStarted(x1, y1, x2, y2) || isResting(x1, y1, x2, y2))
        return false;

    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    toReferenceOffset(view, ax, ay);
    toReferenceOffset(view, bx, by);
    // In the frame of the start finger line, origin at finger 1's start offset.
    auto along = [this](int64_t x, int64_t y) {
        // Turns the offset back by the start angle, and the shift by 15 removes the Q15 scale.
        // With a start line pointing straight up, the offset (0, 100) becomes 100 along and 0
        // across.
        return ((x - m_startOffsetX) * m_startCos + (y - m_startOffsetY) * m_startSin) >> 15;
    };
    auto across = [this](int64_t x, int64_t y) {
        return ((y - m_startOffsetY) * m_startCos - (x - m_startOffsetX) * m_startSin) >> 15;
    };
    const int64_t along1 = along(ax, ay), across1 = across(ax, ay);
    const int64_t along2 = along(bx, by), across2 = across(bx, by);

    const int32_t a = int32_t(std::lround(std::atan2(double(across2 - across1), double(along2 - along1)) *
                                          degreesPerRadian));
    const int32_t d = distanceOf(bx - ax, by - ay);
    const int32_t d0 = m_startDistance;

    float zoom = pinchZoom;
    if (zooming || std::abs(d0 - d) > m_zoomThreshold) {
        zooming = true;
        // Spreading is damped, closing is not: from 200 pixels, 300 gives 1.45 and 100 gives 0.5.
        const float f = d > d0 ? 1.0f + spreadFactor * float(d - d0) / float(d0) : float(d) / float(d0);
        zoom = m_startView.zoomForScaleFactor(f, 0);
    }

    bool turned = false;
    if (!zooming || rotating) {
        // Follows in steps of more than 2 degrees: after 12 it waits for 15 or 9. pinchRotation
        // stays unwrapped, as wrapping would spoil its difference from the start rotation.
        if (std::abs((pinchRotation - m_startRotation) - a) > turnStepDegrees && (rotating || std::abs(a) > startTurnDegrees)) {
            rotating = true;
            pinchRotation = m_startRotation + a;
            turned = true;
        }
    }
    if (!turned) {
        const int64_t m = std::llabs((across1 + across2) / 2);
        if (!panning && m < m_panThreshold && !zooming)
            return false;
        if (m >= m_panThreshold)
            panning = true;
    }

    m_applied[0] = x1;
    m_applied[1] = y1;
    m_applied[2] = x2;
    m_applied[3] = y2;
    m_hasApplied = true;
    // Must come before pinchZoom is overwritten; an unchanged zoom keeps the last direction.
    growing = zoom > pinchZoom || (growing && zoom == pinchZoom);
    pinchZoom = zoom;
    updateCentre(x1, y1);
    return true;
}

void PinchGesture::updateCentre(int32_t x1, int32_t y1)
{
    MapView view = m_startView;
    view.setRotation(wrapDegrees(pinchRotation));
    view.setCenter(MapViewListener::none(), m_startMid);
    view.setZoom(ScreenSize{m_screen.width, m_screen.height}, 0, MapViewListener::none(), pinchZoom, 0);
    const gfx::Point m1 = view.screenToMap(gfx::Point{x1, y1});
    // Moves the centre by the gap between the point finger 1 first touched and the one it now
    // covers: with the midpoint at 1000, 900 touched and 950 covered, the centre becomes 950.
    pinchCentre = gfx::Point{int32_t(int64_t(m_startMid.x) + m_startMap1.x - m1.x),
                             int32_t(int64_t(m_startMid.y) + m_startMap1.y - m1.y)};
}

void PinchGesture::end()
{
    // growing and the pinch values are kept, so they can still be read after the gesture.
    active = moved = rotating = zooming = panning = false;
}
