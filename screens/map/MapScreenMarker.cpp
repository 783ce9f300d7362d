// Taps on the map: a drawn symbol opens its place balloon, anywhere else the marker takes
// the point and looks up the objects there.
#include "screens/map/MapScreen.h"

#include "exchange/WaypointStore.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/DateTime.h"
#include "os/text/Format.h"
#include "os/text/Translator.h"
#include "render/view/MapView.h"
#include "screens/friends/FriendsMapLayer.h"
#include "screens/map/MapBalloon.h"
#include "screens/map/MapControl.h"
#include "screens/map/MapScreenHost.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/MenuButtonList.h"

#include <algorithm>

namespace {

// The road-event balloon and the time of a sent report both take their clock from here, so the two
// count in the same units.
int64_t secondsNow()
{
    return int64_t(os::DateTime::now(true).toTimeT());
}

}  // namespace

// The context borrows the settings, the waypoints, the live view and the host instead of owning
// them. setCursorAt builds a fresh one for each use, so it reflects the current map.
MapMarker::Context MapScreen::markerContext() const
{
    MapMarker::Context context{m_context.settings};
    context.map = globalMap();
    context.view = m_motion.m_liveView;
    context.painterView = m_painter.view();
    context.mapGeneration = m_mapChanges;
    // The lambda copies the map out of the local context, because that local is gone once the
    // function has returned.
    context.reportMapFailure = [map = context.map] { showMessageText(renderErrorMessage(map)); };
    context.waypoints = &m_context.waypoints;
    // Without a host the callback stays unset. It holds a plain host pointer, so the host must
    // outlive the context.
    if (m_host)
        context.findRoadEvent = [host = m_host](const gfx::Point& point, float metres, gfx::Point& at,
                                                cache::RoadEventInfo& event) {
            return host->roadEventNear(point, metres, at, event);
        };
    return context;
}

bool MapScreen::onLongPress(int32_t, int32_t)
{
    return true;
}

// The tests run in a fixed order and the first match wins: a friend's marker, a road event, a
// drawn symbol, then the bare point. A bare point closes a shown cursor, or places a new one when
// the cursor is hidden.
bool MapScreen::onMapTap(int32_t x, int32_t y)
{
    // The tap that brought the buttons back does not act on the map.
    if (m_buttonsHiddenAtPress)
        return true;
    if (tapFriendMarker(x, y))
        return true;
    MapView& live = *m_motion.m_liveView;
    const gfx::Point m = live.screenToMap(gfx::Point{x, y});
    const float tolerance = live.touchToleranceMetres(x, y);
    // A tap whose map point lies outside the visible part of the map changes nothing, neither
    // cursor nor balloon.
    gfx::Rect visible;
    visible.setEmpty();
    live.visibleMapRect(screenSize(), visible);
    if (!live.isPointVisible(visible, m))
        return true;
    // These starting values matter only to placeAt; the record is read further down only when
    // onSymbol is true.
    PlaceRecord place;
    place.typeCode = 0xFFFF;
    place.position = m;
    place.locator = 0xFFFFFFFF;
    place.objectId = 0xFFFFFFFF;
    // A road event under the tap first (a drawn marker's box, then the tolerance around
    // the point), then a drawn symbol.
    bool onRoadEvent = false;
    // On a marker hit the cursor moves to the event's own point, since the drawn box can reach
    // further from the event than the tolerance around the tap. An event found by distance leaves
    // the cursor at the tap.
    gfx::Point cursor = m;
    if (m_host && m_context.settings.EnableEvents.get()) {
        gfx::Point at;
        cache::RoadEventInfo event;
        // A failing event lookup must not cost the user the tap: it counts as no event, and the
        // search goes on with the drawn symbols.
        try {
            onRoadEvent = roadEventMarkerAt(gfx::Point{x, y}, at, event);
            if (onRoadEvent)
                cursor = at;
            else
                onRoadEvent = m_host->roadEventNear(m, tolerance, at, event);
        } catch (...) {
            onRoadEvent = false;
        }
    }
    const bool onSymbol = !onRoadEvent && BalloonManager::placeAt(m_context.settings, gfx::Point{x, y}, m_painter,
                                                                  globalMap(), live, place);
    // With a visible cursor, a tap on empty map only hides it and closes the balloon; a second tap
    // there then places it anew.
    if (!onRoadEvent && !onSymbol && !m_marker.isHidden()) {
        // A tap beside the shown cursor closes it.
        m_marker.setHidden(true);
        closeMapBalloon();
        refresh();
        return true;
    }
    // The marker has to be set before the balloon opens, because the road-event balloon reads its
    // content from m_marker.
    setCursorAt(cursor, tolerance, onSymbol ? &place : nullptr);
    if (onRoadEvent)
        showRoadEventBalloon();
    else if (onSymbol)
        showPlaceBalloon(place, false);
    else
        closeMapBalloon();
    return true;
}

// Tests the tap against the events and the view of the last drawn frame, so it matches what the
// user sees. The output point can be set even when the answer is false, so callers may use it only
// after true.
bool MapScreen::roadEventMarkerAt(const gfx::Point& tap, gfx::Point& at, cache::RoadEventInfo& event)
{
    roadevents::RoadEventSource* source = m_host ? m_host->roadEventSource() : nullptr;
    gfx::Point hit;
    if (!source || !roadevents::hitRoadEventMarker(m_drawnEvents, m_lastDrawnView, cache(), tap, hit))
        return false;
    at = hit;
    return roadevents::pickRoadEventAt(m_drawnEvents, source, m_lastDrawnView, at, event);
}

void MapScreen::forgetWaypoint(const Waypoint* waypoint)
{
    m_marker.forgetWaypoint(waypoint);
}

// Moves the marker to a point and shows it. With a record the marker takes that place as given;
// without one it looks up the objects around the point.
void MapScreen::setCursorAt(const gfx::Point& point, float tolerance, const PlaceRecord* record)
{
    // Zero, a negative value or NaN all fail this test and are replaced by the view's touch
    // tolerance at the point; pickOnMap and the place balloon pass 0 for that reason.
    if (!(tolerance > 0.0f))
        tolerance = m_motion.m_liveView->touchToleranceAt(point);
    const MapMarker::Context context = markerContext();
    m_marker.setPoint(point, record);
    m_marker.setTolerance(tolerance, context);
    m_marker.setHidden(false);
    // The lookup comes last because it depends on the point and the tolerance set above.
    if (!record)
        m_marker.pickObjects(context);
    refresh();
    os::requestRedraw(false);
}

// Puts the cursor at the centre of the live view, as if the user had chosen that point, and picks
// the objects there.
void MapScreen::pickOnMap()
{
    bringToFront();
    setCursorAt(m_motion.m_liveView->screenToMap(m_motion.m_liveView->centerPixel()), 0.0f, nullptr);
}

MapBalloon* MapScreen::showPlaceBalloon(const PlaceRecord& place, bool fixedAnchor)
{
    return m_balloons.showPlaceBalloon(m_context.settings, place, fixedAnchor, m_painter, m_lastDrawnView,
                                       m_screen.width, m_balloonLayer);
}

void MapScreen::closeMapBalloon()
{
    m_balloons.closeBalloon();
}

// Shows what m_marker currently holds, so setCursorAt must have run for the event first.
MapBalloon* MapScreen::showRoadEventBalloon()
{
    return m_balloons.showRoadEventBalloon(m_marker, m_lastDrawnView, m_screen.width, secondsNow(), m_balloonLayer);
}

// With no directory or with the friends service switched off, an open balloon is closed as well
// and the result is null.
MapBalloon* MapScreen::showFriendBalloon(int64_t friendId)
{
    FriendDirectory* directory = m_host ? m_host->friendDirectory() : nullptr;
    if (!directory || !m_context.settings.FriendsServiceEnabled.get()) {
        closeMapBalloon();
        return nullptr;
    }
    return m_balloons.showFriendBalloon(*directory, friendId, m_lastDrawnView, m_screen.width, m_balloonLayer);
}

void MapScreen::onBalloonPart(MapBalloon& balloon, uint16_t part)
{
    switch (balloon.kind()) {
    case MapBalloon::roadEventKind:
        // Accept and reject answer the event; the body opens its "Event info" page, which
        // answers it itself.
        if (part == 0 || part == 1) {
            // Part 0 confirms the event and part 1 rejects it.
            answerRoadEvent(part == 1);
        } else if (part == 2 && m_host) {
            // Anchor and event are copied out before closeMapBalloon, since the balloon they come
            // from does not outlast it.
            const gfx::Point at = balloon.anchor();
            const cache::RoadEventInfo event = static_cast<RoadEventBalloon&>(balloon).event();
            closeMapBalloon();
            m_marker.setHidden(true);
            m_host->showRoadEventInfo(at, event);
            refresh();
        }
        return;
    case MapBalloon::placeKind:
        if (part == 0) {
            // The marker takes the place, and the properties page shows the places there.
            const PlaceRecord place = static_cast<PlaceBalloon&>(balloon).place();
            // Tolerance 0 asks for the view's own, and passing the record keeps the marker on this
            // place without a new lookup.
            setCursorAt(place.position, 0.0f, &place);
            executeContextCommand(20);
        }
        return;
    case MapBalloon::friendKind: {
        const int64_t deviceId = static_cast<FriendBalloon&>(balloon).friendId();
        // The arrow lists the people at the friend's marker when it holds others too; the
        // avatar and the body, and the arrow of a friend alone there, open the friend's page.
        if (part != 0 && m_host) {
            std::vector<int64_t> ids;
            gfx::Rect marker;
            // The centre of the marker's rectangle stands for the marker: one from x 100 to 140 is
            // asked at x 120. The list opens only for two or more ids; otherwise control falls
            // through to the friend's page.
            if (m_friendsLayer && m_friendsLayer->markerRectOfDevice(deviceId, marker) &&
                m_friendsLayer->idsAt(gfx::Point{(marker.minX + marker.maxX) / 2, (marker.minY + marker.maxY) / 2},
                                      ids) &&
                ids.size() >= 2) {
                closeMapBalloon();
                m_host->showFriendsInPlace(ids);
                refresh();
                return;
            }
        }
        FriendDirectory* directory = m_host ? m_host->friendDirectory() : nullptr;
        FriendSnapshot snapshot;
        // A friend no longer in the directory leaves the balloon open and opens nothing. A
        // directory found here also proves that m_host is set, which the last call relies on.
        if (!directory || !directory->findFriend(deviceId, snapshot))
            return;
        closeMapBalloon();
        m_host->showFriendsPage(snapshot.name, snapshot.userId);
        return;
    }
    default:
        return;
    }
}

// Sends a confirmation or a rejection for the event of the open balloon, placed at the balloon's
// anchor. Whether or not it was sent, the balloon closes and the marker is hidden.
void MapScreen::answerRoadEvent(bool reject)
{
    MapBalloon* balloon = m_balloons.balloon();
    if (m_host && m_host->canSendRoadEventReport()) {
        // If the open balloon is of another kind, or there is none, nothing is sent and no message
        // appears.
        if (balloon && balloon->kind() == MapBalloon::roadEventKind) {
            clients::RoadEventReport report;
            report.x = balloon->anchor().x;
            report.y = balloon->anchor().y;
            report.type = reject ? clients::RoadEventReport::reject : clients::RoadEventReport::confirm;
            report.event.kind = 1;
            report.event.time = uint32_t(secondsNow());
            if (!m_host->sendRoadEventReport(report))
                showMessageText(os::Translator::instance().translate(u"We can send no more event infos until offline."));
        }
    } else {
        showMessageText(os::Translator::instance().translate(u"We can send no more event infos until offline."));
    }
    // The cursor actions close.
    closeMapBalloon();
    m_marker.setHidden(true);
    refresh();
}

os::String MapScreen::friendshipNoticeText(const friends::FriendsItem& item)
{
    return friendNoticeText(item);
}

// Callers need no null test: without a host or services they get the shared do-nothing object.
NoticeServices& MapScreen::noticeServices()
{
    NoticeServices* services = m_host ? m_host->noticeServices() : nullptr;
    return services ? *services : NoticeServices::none();
}

void MapScreen::showFriendshipNotices()
{
    // Under another window the notices wait for the map's next activation.
    os::Application* application = os::Application::instance();
    if (!m_host || !application || application->topWindow() != this)
        return;
    if (m_friends && !m_friends->isHidden())
        showFriendNotice(m_noticeHost, cache(), *m_friends);
}

void MapScreen::showMessageNotices()
{
    os::Application* application = os::Application::instance();
    if (!m_host || !application || application->topWindow() != this)
        return;
    // The checks stand before the message is taken, so a message that cannot be shown now stays
    // with the services. With balloons switched off only a redraw is requested.
    if (!noticeServices().canReceiveMessages())
        return;
    if (!m_context.settings.KestrunMessageShowBalloon.get()) {
        os::requestRedraw(false);
        return;
    }
    if (m_sms && !m_sms->isHidden())
        showMessageNotice(m_noticeHost, cache(), *m_sms);
}

void MapScreen::showHint(int32_t anchorX, int32_t anchorY, const os::String& text)
{
    os::Application* application = os::Application::instance();
    if (!application || application->topWindow() != this)
        return;
    MapPage::showHint(anchorX, anchorY, text);
}

// Ownership of the content passes to this call on both paths, so the caller must not delete or use
// it afterwards.
void MapScreen::showMessageBalloon(int32_t anchorX, int32_t anchorY, ui::Control* content, ui::Control* focus)
{
    os::Application* application = os::Application::instance();
    if (!application || application->topWindow() != this) {
        // The balloon was to take the content: it goes with the balloon that is not shown.
        const os::OwnedPtr<ui::Control> dropped(content);
        return;
    }
    MapPage::showMessageBalloon(anchorX, anchorY, content, focus);
}
