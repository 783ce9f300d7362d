#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "gps/PositionFilter.h"
#include "os/core/Vector.h"
#include "render/view/MapView.h"
#include "screens/map/PinchGesture.h"

#include <cstdint>

class MapScreen;
class Settings;

// How the map screen's map moves: the live view (the program's, which the buttons and the
// following change) and the frame view that eases toward it, the finger's gestures (a
// pan, the turn along the bottom band, the two-finger pinch), the zoom steps and the
// following of the position (browsing, the automatic zoom, the view modes). The map screen
// owns one and keeps its controls; what moves the map reaches it through
// MapScreen::motion().
class MapMotion {
public:
    static constexpr int32_t noGesture = 0;
    static constexpr int32_t bottomBandPress = 1;
    static constexpr int32_t panGesture = 2;
    static constexpr int32_t turnGesture = 3;
    static constexpr uint32_t settleInterval = 500;
    static constexpr int32_t maxLevel = 28;

    MapMotion(MapScreen& screen, MapView& live, Settings& settings);
    MapMotion(const MapMotion&) = delete;
    MapMotion& operator=(const MapMotion&) = delete;

    // The gesture a move in the bottom band decides: still undecided below a millimetre,
    // a turn when |dx| / d exceeds 0.93, else a pan.
    static int32_t decideBottomBandGesture(int32_t dx, int32_t dy, int32_t dpi);
    // The level a pinch ending at the zoom gives: up when it was growing past a level.
    static int32_t levelAfterPinch(float zoom, bool growing);

    // The finger on the map (a press in the bottom band may turn it) and the pinch; each
    // answers whether it took the event.
    bool pointerDown(int32_t x, int32_t y);
    bool pointerMove(int32_t x, int32_t y);
    bool pointerUp(int32_t x, int32_t y);
    bool pinchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool pinchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool pinchEnd(int32_t x, int32_t y);

    // Zoom, turn and pan.
    bool canZoomIn() const;
    bool canZoomOut() const;
    void setScaleLevel(int32_t level, bool keepFrame);
    void setRotation(int32_t angle, bool handTurned);
    void turnMap(int32_t angle, bool redraw, bool handTurned);
    void panByPixels(const gfx::Point& from, const gfx::Point& to);
    // Moves the view by (dx, dy) pixels: positive dy shows what lies below.
    void scrollBy(int32_t dx, int32_t dy);
    // A manual move of the map, as by a drag: browsing starts.
    void onMapMovedByUser();

    // Following the position (see MapScreenFollow.cpp). The position road tells the screen
    // of every update; unless quiet it is a new fix, after which the automatic zoom runs.
    void onPositionUpdated(bool quiet);
    void followPosition();
    // The map follows the position 40 ms after a position update asked for it.
    void scheduleFollow();
    void autoZoom(const FilteredPosition& answer, bool hasPosition, bool hasSpeed);
    bool routeZoomLevel(const FilteredPosition& answer, int32_t& level);
    bool speedZoomLevel(int32_t& level);
    // The level the speed (km/h) asks for between the finest lo and the coarsest hi, the
    // 70 km/h level average percent of the way; a finer level than current is taken only
    // once the speed is in the lower half of that level's speed range.
    static int32_t speedLevelFor(float speed, int32_t lo, int32_t hi, int32_t average, int32_t current);
    // Whether the position is carried forward between GPS fixes (GpsEnableExtrapolation).
    bool isGpsExtrapolationOn() const;
    void computeFreeArea();
    const gfx::Rect& freeArea() const { return m_freeArea; }
    void applyZoom(bool changed, bool apply);
    void setMapView(int32_t mode);
    void setViewTilt(int32_t angle);
    void setMapOrientation(int32_t orientation, bool store);
    void reapplyOrientation();
    void toggleOrientation();
    // GPS is being switched off: the route demo ends and the map turns north.
    void cancelDemoAndRotation();
    bool isNorthUp() const { return m_northUp; }
    const gfx::Point& lastFollowedPosition() const { return m_lastFollowed; }
    int32_t lastRouteLevel() const { return m_lastRouteLevel; }
    bool newFixPending() const { return m_newFix; }

    // Browsing: a manual move starts the browse timer (FollowObjectTime seconds), after
    // which the map follows again; a manual zoom pauses the automatic zoom as long (the
    // browse flag).
    void restartBrowseTimer(bool force);
    void stopBrowseTimer(bool forget);
    void setBrowseFlag(bool on);
    bool browseFlag() const { return m_browseFlag; }
    bool browsePending() const { return m_browsePending; }
    int32_t browseTimer() const { return m_browseTimer; }
    int32_t browseFlagTimer() const { return m_browseFlagTimer; }

    // State, for tests and the host's tools.
    const MapView& frameView() const { return m_frameView; }
    const PinchGesture& gestureState() const { return m_gesture; }
    int32_t gestureMode() const { return m_gestureMode; }
    int32_t dpi() const { return m_dpi; }
    void setDpi(int32_t dpi) { m_dpi = dpi; }
    int32_t followTimer() const { return m_followTimer; }
    int32_t settleTimer() const { return m_settleTimer; }

private:
    friend class MapScreen;

    void syncFrameZoom(bool clearAnchor);
    void applyZoomAnchor(MapView& view, MapViewListener& listener);
    void finishZoomChange(bool keepFrame);
    // A held zoom key acts at most once per repeat interval (200 ms).
    static bool zoomKeyRepeats(uint32_t& lastTick, bool& used);

    MapScreen& m_owner;
    Settings& m_settings;
    MapView* m_liveView;
    MapView m_frameView;

    // The finger.
    gfx::Point m_finger;
    gfx::Point m_reference;
    int32_t m_gestureMode = noGesture;
    int32_t m_settleTimer = -1;
    PinchGesture m_gesture;
    bool m_pinchStarted = false;
    bool m_handTurned = false;
    int32_t m_dpi = 0;
    bool m_zoomAnchorSet = false;
    gfx::Point m_anchorMap;
    gfx::Point m_anchorScreen;

    // Browsing.
    bool m_browse = false;
    int32_t m_browseTimer = -1;
    // The browse timer's interval in ms; -1 until a manual move sets it.
    int32_t m_browseInterval = -1;
    bool m_browsePending = false;
    bool m_browseFlag = false;
    int32_t m_browseFlagTimer = -1;

    // Following.
    int32_t m_followTimer = -1;
    bool m_newFix = false;
    bool m_northUp = false;
    bool m_lastFollowedVisible = false;
    gfx::Point m_lastFollowed;
    int32_t m_lastRouteLevel = -1;
    float m_lastSpeed = 0;
    gfx::Rect m_freeArea;
    os::Vector<gfx::Point> m_routePoints;
    uint32_t m_lastZoomInKey = 0;
    uint32_t m_lastZoomOutKey = 0;
    bool m_zoomInKeyUsed = false;
    bool m_zoomOutKeyUsed = false;
};
