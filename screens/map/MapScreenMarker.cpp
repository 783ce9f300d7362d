// Taps on the map: a drawn symbol opens its place balloon, anywhere else the marker takes
// the point and looks up the objects there.
#include "screens/map/MapScreen.h"

#include "os/sys/ApplicationLink.h"
#include "render/view/MapView.h"
#include "ui/MessageBox.h"

MapMarker::Context MapScreen::markerContext() const
{
    MapMarker::Context context;
    context.map = globalMap();
    context.view = m_liveView;
    context.mapGeneration = m_mapChanges;
    context.reportMapFailure = [map = context.map] { showMessageText(renderErrorMessage(map)); };
    return context;
}

bool MapScreen::onLongPress(int32_t, int32_t)
{
    return true;
}

bool MapScreen::onMapTap(int32_t x, int32_t y)
{
    // The tap that brought the buttons back does not act on the map.
    if (m_buttonsHiddenAtPress)
        return true;
    MapView& live = *m_liveView;
    const gfx::Point m = live.screenToMap(gfx::Point{x, y});
    const float tolerance = live.touchToleranceMetres(x, y);
    gfx::Rect visible;
    visible.setEmpty();
    live.visibleMapRect(screenSize(), visible);
    if (!live.isPointVisible(visible, m))
        return true;
    PlaceRecord place;
    place.typeCode = 0xFFFF;
    place.position = m;
    place.locator = 0xFFFFFFFF;
    place.objectId = 0xFFFFFFFF;
    const bool onSymbol = BalloonManager::placeAt(gfx::Point{x, y}, m_painter, globalMap(), live, place);
    if (!onSymbol && !m_marker.isHidden()) {
        // A tap beside the shown cursor closes it.
        m_marker.setHidden(true);
        closeMapBalloon();
        refresh();
        return true;
    }
    setCursorAt(m, tolerance, onSymbol ? &place : nullptr);
    if (onSymbol)
        showPlaceBalloon(place, false);
    else
        closeMapBalloon();
    return true;
}

void MapScreen::setCursorAt(const gfx::Point& point, float tolerance, const PlaceRecord* record)
{
    if (!(tolerance > 0.0f))
        tolerance = m_liveView->touchToleranceAt(point);
    const MapMarker::Context context = markerContext();
    m_marker.setPoint(point, record);
    m_marker.setTolerance(tolerance, context);
    m_marker.setHidden(false);
    if (!record)
        m_marker.pickObjects(context);
    refresh();
    os::requestRedraw(false);
}

MapBalloon* MapScreen::showPlaceBalloon(const PlaceRecord& place, bool fixedAnchor)
{
    return m_balloons.showPlaceBalloon(place, fixedAnchor, m_painter, m_lastDrawnView, m_screen.width,
                                       m_balloonLayer);
}

void MapScreen::closeMapBalloon()
{
    m_balloons.closeBalloon();
}
