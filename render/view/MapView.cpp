/*
 * Holds the state of a map view: centre, zoom, scale, rotation and tilt, with the values derived
 * from them for projection. Setters store their input and then recompute what depends on it. The
 * order matters, since the perspective reads the scale and the centre row, and the centre row
 * depends on zoom and screen size. Listeners are told last, when the view is consistent. One
 * shared instance serves as the global view.
 */
#include "render/view/MapView.h"

#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <cmath>

namespace {

// The view rays of the depression rows: 7.9, 10.9, 13.3 and 18.0 degrees below the horizon.
const int32_t depressionAngles[4] = {47125336, 65021030, 79337591, 107374182};

// D * tan(angle) as (Q15 sin * D) / Q15 cos; 0 when the cosine is 0.
int64_t scaledTangent(int32_t angle, int64_t d)
{
    int32_t s, c;
    sinCosMapAngle(angle, s, c);
    return c == 0 ? 0 : (int64_t(s) * d) / c;
}

}  // namespace

MapView::MapView()
{
    level = int32_t((maxScaleLevel() + 1) >> 1);
    zoom = float(level);
    int32_t l = level;
    ladderScale(l, pixels, units, metricUnits);
    flatPixels = pixels;
    flatUnits = units;
    coarseUnitsPerPixel = pixels == 0 ? 0 : (units / pixels) >> 15;
}

void MapView::setScreenSize(const ScreenSize& size, bool centred)
{
    centerPixelX = size.width / 2;
    globeCenterPixelY = size.height / 2;
    // On a screen 480 high the centre row is 240 when centred and 360 otherwise, which leaves more
    // map above the centre.
    normalCenterPixelY = centred ? size.height / 2 : int32_t((int64_t(size.height) * 3) / 4);
    centerPixelY = normalCenterPixelY;
    updateGlobeCenterPixel();
    updatePerspective(size);
}

void MapView::updateCenterTrigonometry()
{
    sinCenterLat = sinMapAngle(centerY);
    cosCenterLat = cosMapLatitude(centerY);
    // The globe longitude is negated and is refreshed just for a globe, so on a flat view these
    // two values may be out of date.
    if (isGlobe())
        sinCosMapAngle(wrapLongitude(-int64_t(centerX)), globeSinLon, globeCosLon);
}

void MapView::setCenter(MapViewListener& listener, const gfx::Point& point)
{
    centerX = wrapLongitude(point.x);
    centerY = wrapLongitude(point.y);
    // The limit is the Mercator one when clampsLatitude holds, otherwise the poles. It has to come
    // before the trigonometry, which uses the clamped latitude.
    if (clampsLatitude())
        centerY = std::clamp(centerY, -maxMapLatitude, maxMapLatitude);
    else
        centerY = std::clamp(centerY, -quarterTurn, quarterTurn);  // no place lies beyond a pole
    updateCenterTrigonometry();
    listener.centerChanged(centerX, centerY, 0);
}

void MapView::setZoom(const ScreenSize& screen, int32_t unitSystem, MapViewListener& listener, float z, int32_t flag)
{
    if (!std::isfinite(z))
        return;
    z = std::clamp(z, 0.0f, float(maxScaleLevel()));
    zoomAnimationTick = 0;
    zoom = z;
    int32_t l = int32_t(std::floor(z));
    float f = 0.0f;
    // The level is the zoom rounded up and f the negative distance back to it: 12.5 gives level 13
    // and f -0.5.
    if (float(l) != z) {
        l += 1;
        f = z - float(l);
    }
    level = l;
    ladderScale(l, pixels, units, unitSystem);
    if (f != 0.0f && l != 0) {
        int32_t finer = l - 1, p2 = 0, u2 = 0;
        ladderScale(finer, p2, u2, unitSystem);
        // The finer level may use another pixel count, so its units are first rescaled to this
        // level's pixels. With 1000 units here, 600 rescaled and f -0.5, the result is 1000 - 200
        // = 800.
        int32_t rescaled = os::mulDiv(u2, pixels, p2);
        units += int32_t(std::floor(float(units - rescaled) * f));
    }
    flatUnits = units;
    if (isGlobe()) {
        // setCenter skips these on a flat view, so they are computed here for the case that the
        // zoom has led to a globe.
        sinCosMapAngle(wrapLongitude(-int64_t(centerX)), globeSinLon, globeCosLon);
        units = int32_t(double(float(units) * 3.1415927f) + 0.5);
    }
    flatPixels = pixels;
    coarseUnitsPerPixel = pixels == 0 ? 0 : (units / pixels) >> 15;
    updateGlobeCenterPixel();
    updatePerspective(screen);
    listener.levelChanged(l, flag);
}

void MapView::updateGlobeCenterPixel()
{
    if (normalCenterPixelY == globeCenterPixelY)
        return;
    if (isGlobe() && level >= 20) {
        if (zoom == 28.0f) {
            centerPixelY = globeCenterPixelY;
        } else {
            centerPixelY = normalCenterPixelY;
            // Between zoom 20 and 28 the centre row slides linearly to the globe's. From 360 to
            // 240, zoom 24 gives 360 - 120 * 4 / 8 = 300.
            if (zoom > 20.0f)
                centerPixelY = normalCenterPixelY +
                               int32_t(float(globeCenterPixelY - normalCenterPixelY) * (zoom - 20.0f) / 8.0f);
        }
    } else {
        centerPixelY = normalCenterPixelY;
    }
}

void MapView::setRotation(int32_t degrees)
{
    // The remainder keeps its sign, so -90 stays -90. Sine and cosine are stored in 1024ths.
    rotation = degrees % 360;
    rotationCos = os::floorToInt(os::fastCos(float(rotation) * 0.017453292f) * 1024.0f + 0.5f);
    rotationSin = os::floorToInt(os::fastSin(float(rotation) * 0.017453292f) * 1024.0f + 0.5f);
}

void MapView::setTilt(const ScreenSize& screen, int32_t degrees)
{
    if (degrees != 90) {
        if (degrees < 10 || degrees > 89)
            return;
        if (degrees == requestedTilt && tilt != 90)
            return;
        if (pixels == 0)
            return;
    }
    // Setting 90 here also overwrites the saved angle, so the next setTilted(on) starts at 25.
    // Switching off through setTilted keeps the angle for the next time.
    requestedTilt = savedTilt = degrees;
    setTilted(screen, degrees != 90);
}

void MapView::setTilted(const ScreenSize& screen, bool on)
{
    if (on) {
        if (savedTilt == 90)
            savedTilt = 25;
        requestedTilt = savedTilt;
    } else if (requestedTilt != 90) {
        savedTilt = requestedTilt;
        requestedTilt = 90;
    }
    updatePerspective(screen);
}

void MapView::updatePerspective(const ScreenSize& screen)
{
    if (requestedTilt == 90) {
        tilt = 90;
        return;
    }
    float f = zoom - float(level);
    float t;
    if (f == 0.0f) {
        // At a whole zoom the level may demand a steeper view than requested, so tilt can exceed
        // requestedTilt. Between levels, tiltAtZoom supplies a fractional angle.
        tilt = std::max(requestedTilt, tiltRowAngle(tiltRowFor(requestedTilt, level)));
        t = float(tilt);
    } else {
        t = tiltAtZoom(requestedTilt, level, f);
        tilt = os::floorToInt(t + 0.5f);
    }
    // Leaves before the divisions below: the cosine approaches zero at 90 degrees, and the scale
    // divides by pixels.
    if (tilt == 90 || pixels == 0)
        return;
    int32_t a = int32_t(std::floor(double(t) * 5965232.5));
    int32_t s, c;
    sinCosMapAngle(a, s, c);
    // The eye distance is based on 1.1 times the screen height. For height 480, d is 528; at 45
    // degrees the horizon lies about 528 pixels above the centre and the eye distance is about
    // 746.
    int64_t d = (int64_t(11) * screen.height) / 10;
    horizonPixels = int32_t((int64_t(s) * d) / c);
    horizonUnits = os::mulDiv(horizonPixels, units, pixels);
    eyeDistancePixels = int32_t((d << 15) / c);
    eyeDistanceUnits = os::mulDiv(eyeDistancePixels, units, pixels);
    for (int i = 0; i < 4; ++i)
        depressionRowY[i] = int32_t(centerPixelY - scaledTangent(a - depressionAngles[i], d));
    int64_t v = (int64_t(centerPixelY) - depressionRowY[0]) * units / pixels;
    // Projects the topmost depression row onto the ground. With eye distance 700, horizon 500 and
    // v 300, the result is 700 * 300 / 200 = 1050. A row exactly at the horizon would divide by
    // zero, so v stays unprojected.
    if (v != horizonUnits)
        v = int64_t(eyeDistanceUnits) * v / (int64_t(horizonUnits) - v);
    farDistance = int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), (int64_t(1) << 30) - 1));
    // Reduces the 15 fraction bits to 10, the same 1024ths as the rotation.
    tiltSin = s >> 5;
    tiltCos = c >> 5;
}

void MapView::getScale(int32_t& outPixels, int32_t& outUnits) const
{
    outPixels = pixels;
    outUnits = units;
}

int32_t MapView::groundTopRowY() const
{
    return tilt != 90 ? depressionRowY[1] : 0;
}

bool MapView::canTiltFlatter() const
{
    int32_t r = tiltRowFor(tilt, level);
    // The next row must still be permitted at this level; from row 6 on, the angle alone decides.
    if (r < 6)
        return tiltRowLevelLimit(r + 1) >= level;
    return tilt >= 26;
}

bool MapView::canTiltSteeper() const
{
    int32_t r = tiltRowFor(tilt, level);
    return !(r == 0 && tilt >= 90);
}

bool MapView::tiltAllowed() const
{
    // Tests the angle that switching the tilt on would use, including setTilted's default of 25.
    int32_t wanted = requestedTilt != 90 ? requestedTilt : (savedTilt != 90 ? savedTilt : 25);
    return tiltRowFor(wanted, level) != 0;
}

int32_t MapView::scaleValue() const
{
    return scaleValueOfLevel(level);
}

int32_t MapView::scaleBar(int32_t unitSystem, os::Char* buffer) const
{
    // The text follows the whole level, not the fractional zoom.
    scaleBarText(level, unitSystem, buffer, false);
    return scaledPixels40();
}

void MapView::notifyGlobalCenter(MapViewListener& listener, int32_t flag)
{
    // Reports the centre of the global view, not that of any other view.
    const MapView& view = globalMapView();
    listener.centerChanged(view.centerX, view.centerY, flag);
}

MapView& globalMapView()
{
    // Built on the first call; line lookups without a view of their own also choose their level
    // from it.
    static MapView view;
    return view;
}

void setGlobalScreenSize(const ScreenSize& size, bool centred)
{
    globalMapView().setScreenSize(size, centred);
}
