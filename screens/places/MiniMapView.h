#pragma once

#include "gfx/geometry/Point.h"
#include "gps/GpsListener.h"
#include "map/PlaceRecord.h"
#include "nav/NavigationSession.h"
#include "os/core/OwnedPtr.h"
#include "render/view/MapView.h"
#include "screens/map/MapMarker.h"
#include "screens/map/RouteMapPanel.h"
#include "ui/controls/Control.h"

#include <cstdint>

class PoiTypeMatcher;

namespace places {

// The small live map of the position pages: the route pages' map panel (a view and a
// painter of its own) as its child area, with a target (the point the page reads back,
// with its radius and the place there), drawn again when its view, a GPS position, the
// route or the input changed. Panning and zooming move the view, never the target.
class MiniMapView : public ui::Control, public NavigationObserver, public GpsListener, public MapViewAnimationOwner {
public:
    static constexpr uint32_t noBalloon = 0;
    static constexpr uint32_t placeBalloon = 2;
    static constexpr uint32_t friendBalloon = 3;

    // The settings are the ones the cursor's marker reads; the overlays give the opened
    // atlas and the distance unit.
    MiniMapView(ui::Control* parent, Settings& settings, render::OverlaySources& overlays);
    ~MiniMapView() override;

    // A different centre or level marks the map changed.
    void setCenter(const gfx::Point& point);
    void setZoomLevel(float level);
    // The target marker; a radius of 0 or less is taken from the view.
    void setTarget(const gfx::Point& point, float radiusMetres, const PlaceRecord* place);
    void showPlaceBalloon(const PlaceRecord& place);
    // The category that found the place, kept for the map's drawing (none: no category).
    void setPoiMatcher(os::OwnedPtr<PoiTypeMatcher> matcher);
    const PoiTypeMatcher* poiMatcher() const { return m_poiMatcher.get(); }
    uint32_t balloonKind() const { return m_balloon; }
    // The place under a point of the control; none until the map draws places here.
    virtual bool placeAt(const gfx::Point& point, PlaceRecord& out);

    void layout() override;

    // NavigationObserver: a route change redraws the map.
    void routeProgressed(uint32_t) override {}
    void routeChanged() override { markChanged(); }
    void jamsChanged() override {}
    // GpsListener: a position redraws the map.
    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix&) override { markChanged(); }
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}
    // A zoom animation of this map's view takes over from the running one.
    void setAnimation(os::OwnedPtr<MapViewAnimation> animation);
    void animationProgressed(bool finished) override;
    bool isAnimating() const { return m_animation && !m_animationDone; }

    // Two fingers: the view follows the pinch; its end rounds to a whole level (up when the
    // pinch was growing past a level), and the remaining finger goes on dragging.
    void beginPinch(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void movePinch(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void endPinch(int32_t x, int32_t y);
    static int32_t levelAfterPinch(float zoom, bool growing);

    const MapView& view() const { return m_panel->view(); }
    MapView& view() { return m_panel->view(); }
    RouteMapPanel* panel() const { return m_panel; }
    ScreenSize viewSize() const;
    const gfx::Point& target() const { return m_target; }
    float targetRadius() const { return m_radius; }
    // The place the target was given with, or null.
    const PlaceRecord* targetPlace() const { return m_hasPlace ? &m_place : nullptr; }
    // The place cursor at the target: the given place first, then the map's objects
    // there, nearest first (the point itself when there are none).
    bool arePlacesCurrent() const { return m_cursor.isPicked(); }
    void refreshPlaces();
    const std::vector<PlaceRecord>& places() const { return m_cursor.objects(); }
    float zoomLevel() const { return m_zoom; }
    uint32_t highestLevel() const { return m_highest; }
    bool isChanged() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    void markChanged();

protected:
    // 0 idle, 1 pressed, 2 dragging.
    uint32_t m_dragState = 0;
    gfx::Point m_anchor;
    gfx::Point m_currentPoint;

private:
    void showTarget();

    MapMarker::Context cursorContext() const;

    Settings& m_settings;
    render::OverlaySources& m_overlays;
    RouteMapPanel* m_panel;
    MapMarker m_cursor;
    os::OwnedPtr<MapViewAnimation> m_animation;
    bool m_animationDone = false;
    gfx::Point m_savedCentre;
    float m_zoom = 0;
    gfx::Point m_target;
    float m_radius = 0;
    PlaceRecord m_place;
    bool m_hasPlace = false;
    os::OwnedPtr<PoiTypeMatcher> m_poiMatcher;
    uint32_t m_balloon = noBalloon;
    bool m_changed = true;
    uint32_t m_highest;
    bool m_pinching = false;
    float m_pinchStartZoom = 0;
    float m_pinchStartSpan = 0;
    bool m_pinchGrowing = false;
    gfx::Point m_pinchCentre;
};

// The mini map that the finger works: drag to pan, tap to set the target, two fingers to
// zoom. A tap attaches a click notification with the map as sender.
class PositionMapView : public MiniMapView {
public:
    using MiniMapView::MiniMapView;

    void onPress(ui::ControlEvent& event) override;
    void onMove(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;
    void onClick(ui::ControlEvent& event) override;
    uint32_t dragState() const { return m_dragState; }
};

}  // namespace places
