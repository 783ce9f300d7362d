/*
 * Keeps a small map's view, target, cursor and animation, and turns touches into pans, pinches and
 * new targets. Changes go to view(), and markChanged() then flags the control and marks the panel
 * dirty. The PositionMapView handlers deal with a single finger, and share the anchor and
 * m_dragState with the pinch methods. Level 0 is the closest zoom, so larger numbers show more of
 * the map.
 */
#include "screens/places/MiniMapView.h"

#include "gps/GpsHub.h"
#include "os/sys/ApplicationLink.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"
#include "screens/places/PlaceServices.h"
#include "search/PoiTypeMatcher.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>

namespace places {

namespace {

gfx::Point relative(const gfx::Point& point, const gfx::Point& origin)
{
    return gfx::Point{point.x - origin.x, point.y - origin.y};
}

float span(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return std::hypot(float(x2 - x1), float(y2 - y1));
}

}  // namespace

// The panel has to exist before the first setCenter(), because markChanged() reaches through it.
// Registration as listener and observer comes last, when centre and zoom are already set.
MiniMapView::MiniMapView(ui::Control* parent, Settings& settings, render::OverlaySources& overlays)
    : Control(parent, 0)
    , m_settings(settings)
    , m_overlays(overlays)
    , m_panel(new RouteMapPanel(this, overlays.globalMap()))
    , m_highest(maxScaleLevel())
{
    m_panel->showRouteMarks = true;
    setCenter(gfx::Point{0, 0});
    setZoomLevel(float(m_highest));
    GpsHub::instance().addListener(this, os::String(), 0xFFFFFFFF, true);
    placeServices().addRouteObserver(this);
}

MiniMapView::~MiniMapView()
{
    // The animation goes first, while the view it reports to is still whole; the two removals then
    // match the registrations in the constructor.
    m_animation.reset();
    GpsHub::instance().removeListener(this);
    placeServices().removeRouteObserver(this);
}

void MiniMapView::layout()
{
    Control::layout();
    m_panel->setBounds(origin(), size());
    // The transforms follow the control's size, at the level the view has.
    const ScreenSize size = viewSize();
    // The zoom is applied again at view().zoom, not m_zoom, so a layout during a pinch keeps the
    // fractional level.
    view().setScreenSize(size, true);
    view().setZoom(size, m_overlays.unitSystem(), MapViewListener::none(), view().zoom, 0);
}

void MiniMapView::markChanged()
{
    m_changed = true;
    m_panel->markDirty();
}

void MiniMapView::showTarget()
{
    m_panel->markedPoint = m_target;
    m_panel->showMarker = true;
    markChanged();
}

void MiniMapView::setAnimation(os::OwnedPtr<MapViewAnimation> animation)
{
    // Null leaves a running animation alone. Otherwise the previous one is replaced, and the done
    // flag is cleared before start() so that it cannot wipe out a finish reported from there.
    if (!animation)
        return;
    m_animation = std::move(animation);
    m_animationDone = false;
    m_animation->start();
}

void MiniMapView::animationProgressed(bool finished)
{
    markChanged();
    os::requestRedraw(false);
    // The animation is inside its own timer call here: it goes with the next one.
    if (finished)
        m_animationDone = true;
}

ScreenSize MiniMapView::viewSize() const
{
    ScreenSize size{};
    // At least one pixel each way, since the constructor already sets a zoom when the control may
    // have no size yet.
    size.width = std::max(width(), 1);
    size.height = std::max(height(), 1);
    return size;
}

void MiniMapView::setCenter(const gfx::Point& point)
{
    // The comparison has to come before the view is updated, or no change would be seen. Pans and
    // pinches set the view directly, so m_savedCentre keeps the last centre given here.
    if (point.x != view().centerX || point.y != view().centerY)
        markChanged();
    m_savedCentre = point;
    view().setCenter(MapViewListener::none(), point);
}

void MiniMapView::setZoomLevel(float level)
{
    if (level != view().zoom)
        markChanged();
    m_zoom = level;
    view().setZoom(viewSize(), m_overlays.unitSystem(), MapViewListener::none(), level, 0);
}

void MiniMapView::setTarget(const gfx::Point& point, float radiusMetres, const PlaceRecord* place)
{
    m_target = point;
    // A radius of zero or less is replaced by the touch tolerance at the point. It must be settled
    // before the cursor is given its tolerance below.
    m_radius = radiusMetres > 0.0f ? radiusMetres : view().touchToleranceAt(point);
    m_hasPlace = place != nullptr;
    // The record is copied because callers may pass a local one, as onClick() does.
    m_place = place ? *place : PlaceRecord();
    m_cursor.setPoint(point, place);
    m_cursor.setTolerance(m_radius, cursorContext());
    m_cursor.setHidden(false);
    // A target without a place closes only the place balloon; any other balloon kind stays.
    if (!place && m_balloon == placeBalloon)
        m_balloon = noBalloon;
    showTarget();
}

MapMarker::Context MiniMapView::cursorContext() const
{
    MapMarker::Context context{m_settings};
    context.map = m_overlays.globalMap();
    context.view = &view();
    return context;
}

void MiniMapView::refreshPlaces()
{
    // Objects are looked up only while the cursor has not picked yet, so repeated calls cost
    // little.
    if (!m_cursor.isPicked())
        m_cursor.pickObjects(cursorContext());
}

void MiniMapView::setPoiMatcher(os::OwnedPtr<PoiTypeMatcher> matcher)
{
    m_poiMatcher = std::move(matcher);
    markChanged();
}

void MiniMapView::showPlaceBalloon(const PlaceRecord& place)
{
    (void)place;
    // Only the balloon kind changes here; onClick() has already stored the place through
    // setTarget().
    m_balloon = placeBalloon;
    markChanged();
}

bool MiniMapView::placeAt(const gfx::Point&, PlaceRecord&)
{
    return false;
}

// Settles a fractional zoom on a whole level in the direction of the pinch: 3.4 becomes 4 when the
// level was growing and 3 when it was not, while 3.0 stays 3.
int32_t MiniMapView::levelAfterPinch(float zoom, bool growing)
{
    const float whole = std::floor(zoom);
    int32_t level = int32_t(whole);
    if (growing && zoom > whole)
        ++level;
    return level;
}

void MiniMapView::beginPinch(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_currentPoint = m_anchor;
    m_pinching = true;
    m_pinchStartZoom = view().zoom;
    // At least 1, because movePinch() divides by it.
    m_pinchStartSpan = std::max(span(x1, y1, x2, y2), 1.0f);
    m_pinchGrowing = false;
    m_pinchCentre = gfx::Point{view().centerX, view().centerY};
    m_dragState = 1;
    markChanged();
}

void MiniMapView::movePinch(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!m_pinching)
        beginPinch(x1, y1, x2, y2);
    // The factor compares with the start of the pinch, not with the previous move, so rounding
    // does not add up. From level 5, a span going from 100 to 200 pixels gives factor 2 and level
    // 4; going to 50 gives level 6.
    const float factor = std::max(span(x1, y1, x2, y2), 1.0f) / m_pinchStartSpan;
    // Spreading the fingers zooms in: towards level 0.
    const float zoom = std::clamp(m_pinchStartZoom - std::log2(factor), 0.0f, float(m_highest));
    if (zoom == view().zoom)
        return;
    m_pinchGrowing = factor < 1.0f;
    view().setZoom(viewSize(), m_overlays.unitSystem(), MapViewListener::none(), zoom, 0);
    // The centre from the start of the pinch is restored after each zoom step, so the map does not
    // drift.
    view().setCenter(MapViewListener::none(), m_pinchCentre);
    markChanged();
}

void MiniMapView::endPinch(int32_t x, int32_t y)
{
    m_anchor = m_currentPoint = gfx::Point{x, y};
    if (!m_pinching)
        return;
    // The level is rounded the way the fingers last went relative to the start, then kept within 0
    // to m_highest. setZoomLevel() also records it in m_zoom, which the moves did not touch.
    const int32_t level = std::clamp(levelAfterPinch(view().zoom, m_pinchGrowing), 0, int32_t(m_highest));
    setZoomLevel(float(level));
    view().setCenter(MapViewListener::none(), m_pinchCentre);
    // A coordinate of -1 ends the gesture; otherwise state 1 lets the next onMove() continue as a
    // drag from the anchor set above.
    m_dragState = x == -1 || y == -1 ? 0 : 1;
    m_pinching = false;
    markChanged();
}

void PositionMapView::onPress(ui::ControlEvent& event)
{
    m_anchor = m_currentPoint = event.point;
    m_dragState = 1;
    event.handled = 1;
}

void PositionMapView::onMove(ui::ControlEvent& event)
{
    event.handled = 1;
    const gfx::Point point = event.hasPoint ? event.currentPoint : event.point;
    if (point == m_anchor)
        return;
    // The first move to a different point turns a press into a drag and pans in the same call. In
    // state 0 the point is recorded but the map stays put.
    if (m_dragState == 1)
        m_dragState = 2;
    m_currentPoint = point;
    if (m_dragState == 2) {
        view().panByScreenDrag(MapViewListener::none(), relative(m_anchor, origin()), relative(point, origin()));
        // Moving the anchor makes each pan cover only the latest step: a press at x = 10 with
        // moves to 15 and 18 pans by 5, then by 3.
        m_anchor = point;
    }
    markChanged();
}

void PositionMapView::onRelease(ui::ControlEvent& event)
{
    event.handled = 1;
}

void PositionMapView::onClick(ui::ControlEvent& event)
{
    // The view works in coordinates relative to the control. A click outside it, or on a point
    // that is not visible, returns without being marked handled.
    const gfx::Point local = relative(event.point, origin());
    if (local.x < 0 || local.y < 0 || local.x >= width() || local.y >= height())
        return;
    const gfx::Point mapPoint = view().screenToMap(local);
    gfx::Rect visible;
    view().visibleMapRect(viewSize(), visible);
    if (!view().isPointVisible(visible, mapPoint))
        return;
    PlaceRecord place;
    const bool onPlace = placeAt(local, place);
    setTarget(mapPoint, view().touchToleranceAt(mapPoint), onPlace ? &place : nullptr);
    if (onPlace)
        showPlaceBalloon(place);
    event.handled = 1;
    // The notification goes out after the target and balloon are set, so a receiver that asks this
    // view finds the new ones.
    event.notify(ui::ControlNotification::clicked, this);
    markChanged();
}

}  // namespace places
