#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"
#include "render/view/MapUnits.h"

#include <cstdint>

// The pixel size of the screen a view is drawn on.
struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The geometric state of one map display: which map point lies under which pixel, at which
// scale, rotation and tilt. Below level 21 the map is flat (longitudes scaled by the cosine
// of the centre latitude); from level 21 it is an orthographic globe. Plain data: holders
// copy it by value. unitSystem arguments are the distance unit (0 metric, 1 nautical,
// 2 statute).
class MapView {
public:
    MapView();

    // --- state ---
    void setScreenSize(const ScreenSize& size, bool centred);
    void setCenter(MapViewListener& listener, const gfx::Point& point);
    void setZoom(const ScreenSize& screen, int32_t unitSystem, MapViewListener& listener, float zoom, int32_t flag);
    void setRotation(int32_t degrees);
    void setTilt(const ScreenSize& screen, int32_t degrees);
    void setTilted(const ScreenSize& screen, bool on);
    void updatePerspective(const ScreenSize& screen);
    void getScale(int32_t& outPixels, int32_t& outUnits) const;
    gfx::Point centerPixel() const { return {centerPixelX, centerPixelY}; }
    int32_t groundTopRowY() const;
    bool canTiltFlatter() const;
    bool canTiltSteeper() const;
    // Whether the tilted view is drawn tilted at this scale level: the tilt table keeps
    // some row below straight down for the tilt the 3D view has (or would take when
    // switched on).
    bool tiltAllowed() const;
    // Whether the 3D view is on (drawn tilted or, at coarse levels, flat until zoomed in).
    bool isThreeDimensional() const { return requestedTilt != 90; }
    int32_t scaleValue() const;
    int32_t scaleBar(int32_t unitSystem, os::Char* buffer) const;

    bool clampsLatitude() const { return level < 21; }
    bool isGlobe() const { return level >= 21; }
    bool isTilted() const { return tilt != 90; }
    bool isPlainTopDown() const { return tilt == 90 && !isGlobe(); }

    // --- transforms ---
    gfx::Point groundOffset(const gfx::Point& point) const;
    void groundOffset(const gfx::Point& point, int32_t& gx, int32_t& gy) const;
    gfx::Point fromGroundOffset(int32_t gx, int32_t gy) const;
    int32_t scaleByCosLatitude(int32_t n) const;
    void viewOffset(int32_t x, int32_t y, int64_t& d1, int64_t& d2) const;

    void mapToScreenEx(int32_t x, int32_t y, bool relative, gfx::Point& out) const;
    void mapToScreen(int32_t x, int32_t y, gfx::Point& out) const { mapToScreenEx(x, y, false, out); }
    gfx::Point mapToScreen(const gfx::Point& p) const;
    void screenToMapEx(int32_t px, int32_t py, bool relative, gfx::Point& out) const;
    void screenToMap(int32_t px, int32_t py, gfx::Point& out) const { screenToMapEx(px, py, false, out); }
    gfx::Point screenToMap(const gfx::Point& pixel) const;
    void mapToScreenPoints(const gfx::Point* points, int32_t n, gfx::Point* out) const;
    // Whether the view is neither a globe nor tilted and has a scale; mapFlatToScreen then
    // answers what mapToScreen answers for each point. Inline: every line a flat frame
    // projects asks it.
    bool projectsFlat() const { return !isGlobe() && !isTilted() && units > 0; }
    void mapFlatToScreen(const gfx::Point* points, int32_t n, gfx::Point* out) const;
    // As mapFlatToScreen, keeping each screen point unless it repeats the last kept; out
    // may be points itself. Answers how many are kept.
    uint32_t mapFlatToScreenOnce(const gfx::Point* points, int32_t n, gfx::Point* out) const;
    void mapToScreen3D(int32_t x, int32_t y, int32_t z, gfx::Point& out) const;
    void mapToScreen3DPoints(const gfx::MapPoint* points, int32_t n, gfx::Point* out) const;
    void shiftForHeight(gfx::MapPoint& out, const gfx::MapPoint& in) const;
    void layFigureOnGround(const gfx::Point& anchor, gfx::Point* points, int32_t n) const;
    // Two raised map points to the screen: 2 when the segment lies in front of the eye
    // (both ends then written), else 0.
    int32_t projectSegment(const gfx::MapPoint& a, const gfx::MapPoint& b, gfx::Point& outA, gfx::Point& outB) const;
    // The map point whose image raised by z is at the pixel.
    gfx::Point screenToMapAtHeight(const gfx::Point& pixel, int32_t z) const;

    bool isOnVisibleHemisphere(const gfx::Point& point) const;
    // On a globe: isOnVisibleHemisphere's answer and, when it is true, the point's
    // mapToScreen, from the one set of sines the two share.
    bool globePointToScreen(const gfx::Point& point, gfx::Point& out) const;
    bool isPointVisible(const gfx::Rect& rect, const gfx::Point& point) const;
    void visibleArea(const ScreenSize& screen, gfx::Rect& outRect, gfx::Point quad[4],
                     const gfx::Rect* screenRect = nullptr) const;
    void visibleMapRect(const ScreenSize& screen, gfx::Rect& out) const;
    void visibleMapRectWithMargin(const ScreenSize& screen, gfx::Rect& out) const;
    void visibleMapRectDoubled(const ScreenSize& screen, gfx::Rect& out) const;
    bool isRectLargeOnScreen(const gfx::Rect& rect, int32_t minWidth, int32_t minHeight) const;

    int32_t pixelsToMapUnits(int32_t n) const;
    float pixelsToMetres(int32_t n) const;
    int32_t metresToPixels(float metres) const;
    float touchToleranceMetres(int32_t px, int32_t py) const;
    float touchToleranceAt(const gfx::Point& mapPoint) const;

    void panByScreenDrag(MapViewListener& listener, const gfx::Point& from, const gfx::Point& to);
    static void notifyGlobalCenter(MapViewListener& listener, int32_t flag);

    // --- animation and fitting ---
    bool rotationDiffers(int32_t angle) const;
    bool zoomDiffers(float z) const;
    bool differsFrom(const MapView& other) const;
    float zoomForScaleFactor(float factor, int32_t unitSystem) const;
    bool animateTowards(const MapView& target, const ScreenSize& screen, int32_t unitSystem, bool smooth);
    void groundExtentsOfScreenRect(const ScreenSize& screen, const gfx::Rect& margin, int32_t tiltDegrees,
                                   int32_t atLevel, int32_t unitSystem, int32_t& left, int32_t& right,
                                   int32_t& top, int32_t& bottom) const;
    int32_t levelToFit(const ScreenSize& screen, int32_t unitSystem, const gfx::Point* points, int32_t n,
                       const gfx::Rect* margin, const gfx::Point* anchor) const;
    int32_t levelToFitRect(const ScreenSize& screen, int32_t unitSystem, const gfx::Rect& rect,
                           const gfx::Rect* margin) const;
    int32_t levelToFitRectAt(const ScreenSize& screen, int32_t unitSystem, const gfx::Point& centre,
                             const gfx::Rect& rect);
    void zoomToRect(const ScreenSize& screen, int32_t unitSystem, MapViewListener& listener, const gfx::Rect& rect,
                    const gfx::Rect* margin);

    // The fields, as the transforms read them.
    uint8_t ownerFlag = 0;
    int32_t centerX = 0;
    int32_t centerY = 0;
    float zoom = 14.0f;
    int32_t level = 14;
    int32_t pixels = 0;
    int32_t flatPixels = 0;
    int32_t units = 0;
    int32_t flatUnits = 0;
    int32_t rotation = 0;
    int32_t rotationCos = 1024;
    int32_t rotationSin = 0;
    int32_t globeSinLon = 0;
    int32_t globeCosLon = 32768;
    int32_t sinCenterLat = 0;
    int32_t cosCenterLat = 32768;
    int32_t coarseUnitsPerPixel = 0;
    int32_t requestedTilt = 90;
    int32_t tilt = 90;
    int32_t tiltCos = 0;
    int32_t tiltSin = 1024;
    int32_t savedTilt = 90;
    uint32_t zoomAnimationTick = 0;
    uint32_t rotationAnimationTick = 0;
    int32_t rotationTarget = 0;
    int32_t rotationSpeed = 0;
    int32_t depressionRowY[4] = {0, 0, 0, 0};
    int32_t eyeDistanceUnits = 0;
    int32_t horizonUnits = 0;
    int32_t eyeDistancePixels = 0;
    int32_t horizonPixels = 0;
    int32_t farDistance = 0;
    int32_t centerPixelX = 0;
    int32_t centerPixelY = 0;
    int32_t normalCenterPixelY = 0;
    int32_t globeCenterPixelY = 0;

private:
    void updateGlobeCenterPixel();
    void updateCenterTrigonometry();
    void rotateGround(int64_t d1, int64_t d2, int64_t& rx, int64_t& ry) const;
    // The pixel of a view offset (a scale is set).
    void offsetToScreen(int64_t d1, int64_t d2, gfx::Point& out) const;
};

// The view that screens and services use for geometry outside a painter.
MapView& globalMapView();
void setGlobalScreenSize(const ScreenSize& size, bool centred);

// The signed difference b - a in degrees, within [-180, 180].
int32_t angleDifference(int32_t a, int32_t b);
