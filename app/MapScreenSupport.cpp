/*
 * Gives the map screen its access to the rest of the application: position, route, road events,
 * friends, messages and the pages opened from the map. Most methods look up the object they need
 * on each call and answer false, null or nothing when it does not exist. Online clients are
 * reached either through a Locked guard or through accessors meant for the application thread. The
 * overlay data and the point pictures are created on first use and then kept. At start,
 * initMapData puts up the progress text and loads, and afterFirstFrame later takes the popup down.
 */
#include "app/MapScreenSupport.h"

#include "gps/KeyboardSimulation.h"

#include "app/AppPageContext.h"
#include "app/AppRoadWarnings.h"
#include "app/AppWeather.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/MapOverlayData.h"
#include "app/MapPositionStore.h"
#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "nav/NavigationSession.h"
#include "gps/PositionFilter.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "services/clients/RoadEventsClient.h"
#include "screens/roadevents/RoadEventOperations.h"
#include "app/AppFriendsPages.h"
#include "screens/friends/FriendsInPlace.h"
#include "screens/friends/FriendsPages.h"
#include "screens/places/PositionPage.h"
#include "os/sys/Phone.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsService.h"
#include "services/talks/TalkManager.h"
#include "screens/search/RememberedPlaces.h"
#include "search/HistoryItem.h"
#include "screens/talks/TalkDialog.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/settings/Settings.h"

#include <algorithm>

MapScreenSupport::MapScreenSupport(Application& application)
    : m_application(application)
    , m_roadEvents(application)
{
}

MapScreenSupport::~MapScreenSupport() = default;

// A route being calculated counts as shown before it is active. Recalculation is not tested for
// here, so during it the answer depends on whether the session still has an active route.
bool MapScreenSupport::routeShown()
{
    NavigationSession* session = m_application.navigationSession();
    return session && (session->hasActiveRoute() || session->state() == NavigationSession::calculating);
}

// Asks for the processor's position state, while positionValid below reads the flag of the last
// fix; the two are separate sources and not interchangeable.
bool MapScreenSupport::hasFix()
{
    return m_application.gpsPositionProcessor().positionState != GpsPositionProcessor::noPosition;
}

bool MapScreenSupport::positionValid()
{
    return m_application.gpsPositionProcessor().lastFix.fix.has(GpsFix::PositionValid);
}

// Arrows 0 to 3 mean faster, slower, left and right. Any other value, or no keyboard simulation,
// gives false.
bool MapScreenSupport::simulationKey(int32_t arrow)
{
    KeyboardSimulationProvider* provider = m_application.keyboardSimulation();
    if (!provider)
        return false;
    KeyboardSimulation& simulation = provider->simulation();
    switch (arrow) {
    case 0:
        return simulation.faster();
    case 1:
        return simulation.slower();
    case 2:
        return simulation.turnLeft();
    case 3:
        return simulation.turnRight();
    default:
        return false;
    }
}

bool MapScreenSupport::gpsRunning()
{
    return GpsHub::instance().isRunning();
}

bool MapScreenSupport::hasRoadWarning()
{
    AppRoadWarnings* warnings = m_application.roadWarnings();
    return warnings && warnings->hasCurrent();
}

void MapScreenSupport::drawRoadWarnings(render::MapPainter& painter)
{
    if (AppRoadWarnings* warnings = m_application.roadWarnings())
        warnings->draw(painter);
}

MapOverlaySource* MapScreenSupport::overlaySource()
{
    // Created at the first request and owned by this object; later calls return the same pointer,
    // which ends with this object.
    if (!m_overlayData)
        m_overlayData.reset(new MapOverlayData(m_application));
    return m_overlayData.get();
}

MapWeatherSource* MapScreenSupport::weatherSource()
{
    return m_application.weather();
}

GpsHub* MapScreenSupport::gpsHub()
{
    return &GpsHub::instance();
}

void MapScreenSupport::initMapData()
{
    // The splash screen stays up with the progress of the map data until it is ready.
    m_application.setPopupText(os::Translator::instance().translate(u"Drawing map..."));
    m_application.initMapData();
}

void MapScreenSupport::afterFirstFrame()
{
    // Deferred messages are released while the popup is still up, before it is dismissed.
    m_application.flushDeferredMessages();
    // The map is shown at once; the splash ends behind it and deletes itself (message 31).
    m_application.dismissPopup();
    m_application.notifyPopup(0);
}

void MapScreenSupport::onFirstFrame()
{
    // Nothing waits for the first map frame yet; the start-up time is taken at the end of
    // the map-data initialisation.
}

MapViewListener& MapScreenSupport::positionStore()
{
    MapPositionStore* store = m_application.mapPositionStore();
    // The caller gets a reference and cannot be given null, so a missing store is replaced by the
    // shared listener from none().
    return store ? static_cast<MapViewListener&>(*store) : MapViewListener::none();
}

void MapScreenSupport::closeMaps()
{
    m_application.closeMaps();
}

void MapScreenSupport::quitWithoutAsking()
{
    m_application.quit(false, true);
}

const render::PointPictureSource* MapScreenSupport::pointPictures()
{
    // Without a skin the result is null and the next call tries again; once created, the pictures
    // are kept.
    if (!m_pointPictures && m_application.skin())
        m_pointPictures.reset(new render::SkinPointPictures(*m_application.skin()));
    return m_pointPictures.get();
}

FilteredPosition MapScreenSupport::followedPosition(uint32_t wanted)
{
    return m_application.positionFilter().currentPosition(wanted);
}

float MapScreenSupport::averagedSpeed()
{
    return m_application.gpsPositionProcessor().speedAverage5;
}

// Covers the first calculation and recalculation alike, whereas routeShown tests for the first
// alone.
bool MapScreenSupport::routeCalculating()
{
    const ::NavigationSession* session = m_application.navigationSession();
    return session && (session->state() == ::NavigationSession::recalculating ||
                       session->state() == ::NavigationSession::calculating);
}

// Adds to points without clearing it, and adds nothing when it returns false. The route items are
// tried first, and the guidance item is looked at just when the first route item is unmarked.
bool MapScreenSupport::routePointsAhead(os::Vector<gfx::Point>& points)
{
    // Items marked to be fitted (bit 23) from the first on; else the first guidance item
    // when it is marked (bit 21).
    constexpr uint32_t fittedItem = 1u << 23;
    constexpr uint32_t fittedManoeuvre = 1u << 21;
    const ::NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return false;
    route::IteratorPtr<route::RoutePoint> items = session->routeItems(0);
    if (!items || !items->isValid())
        return false;
    if (items->current()->flags & fittedItem) {
        // Takes the unbroken run of marked items at the start: with marked, marked, unmarked,
        // marked, two points are added and the fourth item is not reached.
        for (; items->isValid() && (items->current()->flags & fittedItem); items->next())
            points.push_back(items->current()->position.point());
        return true;
    }
    route::IteratorPtr<route::RoutePoint> guidance = session->maneuvers(0);
    // A missing iterator, an empty list and an unmarked first item all end here with nothing to
    // fit.
    if (!guidance || !guidance->isValid() || !(guidance->current()->flags & fittedManoeuvre))
        return false;
    points.push_back(guidance->current()->position.point());
    return true;
}

void MapScreenSupport::turnGpsOn()
{
    m_application.turnGpsOn();
}

bool MapScreenSupport::startRouteDemo()
{
    return m_application.startRouteDemo();
}

bool MapScreenSupport::endRouteDemo()
{
    return m_application.endRouteDemo();
}

// Finds the nearest event within the radius in two steps: a rectangle around the point limits the
// search, then the distance of each event in it is measured. Without a hit, at and event keep the
// caller's values.
bool MapScreenSupport::roadEventNear(const gfx::Point& point, float metres, gfx::Point& at,
                                     cache::RoadEventInfo& event)
{
    // The guard lives to the end of the method, so the callback below also runs under the lock;
    // keep it short there.
    const Locked<clients::RoadEventsClient> client = m_application.existingRoadEventsClient();
    // Written as a negated comparison so that NaN is refused along with negative radii: every
    // ordered comparison with NaN is false, and a plain test for less than 0 would let it through.
    if (!client || !(metres >= 0.0f))
        return false;
    // The rectangle reaches at most 100000 metres from the point, even for a larger radius. The
    // lower limit of 1 unit keeps it from collapsing to a point when the radius is 0 or converts
    // to 0.
    const int64_t dy = std::max(metresToMapUnits(std::min(metres, 100000.0f)), 1);
    // Widens the rectangle by the inverse cosine of the latitude, with 32768 standing for 1: a
    // cosine of 16384 turns a dy of 100 into a dx of 200. The lower limit of 1 prevents a division
    // by zero where the cosine reaches 0.
    const int64_t dx = dy * 32768 / std::max<int64_t>(cosMapLatitude(point.y), 1);
    // The sums are made in 64 bits and then limited to the 32-bit range: 2147483000 + 1000 becomes
    // 2147483647 instead of wrapping to a negative coordinate. A search at the edge of the range
    // therefore does not continue on the opposite side.
    auto clampUnits = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const gfx::Rect rect{clampUnits(int64_t(point.x) - dx), clampUnits(int64_t(point.y) - dy),
                         clampUnits(int64_t(point.x) + dx), clampUnits(int64_t(point.y) + dy)};
    bool found = false;
    // Starting from the radius itself drops events that lie in the rectangle's corners but outside
    // the circle.
    float best = metres;
    client->eventsInRect(rect, [&](int32_t x, int32_t y, const cache::RoadEventInfo& info) {
        const float d = mapDistanceMetres(point, gfx::Point{x, y});
        // Equality counts, so an event exactly at the radius is found, and of two equally near
        // events the later one wins. With a radius of 50 and events at 60, 30 and 30 metres, the
        // first is refused and the third is returned.
        if (d <= best) {
            best = d;
            at = gfx::Point{x, y};
            event = info;
            found = true;
        }
    });
    return found;
}

bool MapScreenSupport::canSendRoadEventReport()
{
    // The guard keeps the client from being deleted between the null test and the question.
    const Locked<clients::RoadEventsClient> client = m_application.existingRoadEventsClient();
    return client && client->canSendReport();
}

bool MapScreenSupport::sendRoadEventReport(const clients::RoadEventReport& report)
{
    OnlineServices* online = m_application.online();
    // Fetched by the application-thread accessor and not through a guard, so the report is made
    // without holding a Locked guard here, and the method belongs on the application thread.
    clients::RoadEventsClient* client = online ? online->existingRoadEventsClientOnAppThread() : nullptr;
    return client && client->report(report);
}

roadevents::RoadEventSource* MapScreenSupport::roadEventSource()
{
    return m_roadEvents.client();
}

void MapScreenSupport::showRoadEventInfo(const gfx::Point& point, const cache::RoadEventInfo& info)
{
    roadevents::showRoadEventInfo(m_application.pageContext(), m_roadEvents, point, info);
}

FriendDirectory* MapScreenSupport::friendDirectory()
{
    // The map screen reads it on the application thread, which alone deletes it.
    OnlineServices* online = m_application.online();
    return online ? online->friendDirectoryOnAppThread() : nullptr;
}

void MapScreenSupport::showFriendsPage(const os::String& name, uint32_t userId)
{
    // The context is built anew for each page, and without a friends service the request is
    // dropped without a message. The same holds for showFriendsInPlace.
    const friends::FriendsPagesContext context = friendsPagesContext(m_application);
    if (context.service)
        friends::showFriendsPage(m_application.pageContext(), context, name, userId);
}

void MapScreenSupport::showFriendsInPlace(const std::vector<int64_t>& deviceIds)
{
    const friends::FriendsPagesContext context = friendsPagesContext(m_application);
    if (context.service)
        friends::showFriendsInPlace(m_application.pageContext(), context, deviceIds);
}

// Gives all three sources or, without the service, a default-constructed set; test the members
// before use. They point at objects of the online services and should not be kept beyond them.
friends::FriendsMapSources MapScreenSupport::friendsMapSources()
{
    friends::FriendsMapSources sources;
    OnlineServices* online = m_application.online();
    friends::FriendsService* service = online ? online->friendsServiceOnAppThread() : nullptr;
    if (!service)
        return sources;
    // A service can come just from a non-null online, so no second test is needed here.
    sources.cache = online->friendsPositionCacheOnAppThread();
    sources.directory = &service->userDirectory();
    sources.people = &service->publicPeople();
    return sources;
}

bool MapScreenSupport::takeFriendshipNotice(friends::FriendsItem& item)
{
    const Locked<friends::FriendsService> service = m_application.friendsService();
    // The guard lasts until the result has been computed, so the notice is taken and the item
    // filled under the lock.
    return service && service->friendshipRequests().takeNotice(item);
}

void MapScreenSupport::clearFriendNotices()
{
    if (const auto service = m_application.friendsService())
        service->friendshipRequests().clearNotices();
}

// Asks whether any transport exists, not whether messages can arrive; canReceiveMessages puts that
// question to the manager separately.
bool MapScreenSupport::smsAllowed()
{
    // The messages button is where new messages of either transport are announced.
    talks::TalkManager* manager = m_application.talkManager();
    return manager && manager->hasTransport();
}

bool MapScreenSupport::canReceiveMessages()
{
    talks::TalkManager* manager = m_application.talkManager();
    return manager && manager->canReceive();
}

// Copies one notice into the map screen's own record type, so the screen does not depend on the
// talks classes. An empty reference means there is no manager or no notice.
os::RefPtr<MessageNoticeRecord> MapScreenSupport::takeMessageNotice()
{
    talks::TalkManager* manager = m_application.talkManager();
    talks::NewMessageNoticeRef notice = manager ? manager->takeNotification() : talks::NewMessageNoticeRef();
    if (!notice)
        return {};
    os::RefPtr<MessageNoticeRecord> record(new MessageNoticeRecord);
    record->key = notice->key;
    record->senderName = notice->senderName;
    record->text = notice->text;
    record->hasCoordinates = notice->hasPosition ? 1 : 0;
    // Copied even when the notice has no position, so hasCoordinates must be read before the
    // coordinates are used.
    record->coordinates = notice->position;
    return record;
}

void MapScreenSupport::clearMessageNotices()
{
    if (talks::TalkManager* manager = m_application.talkManager())
        manager->clearNotifications();
}

// Chooses the most recent place among all devices of the user. An unknown user, or one whose
// devices have no place, gives false and leaves both points unchanged.
bool MapScreenSupport::friendPlace(uint32_t userId, gfx::Point& position, gfx::Point& placePoint)
{
    OnlineServices* online = m_application.online();
    friends::FriendsService* service = online ? online->friendsServiceOnAppThread() : nullptr;
    if (!service)
        return false;
    // Kept in a local for the whole search, because the user, the devices and the chosen place are
    // raw pointers reached through it.
    friends::FriendsListViewRef view = service->friendsList().view();
    friends::FriendsUser* user = view->findUser(userId);
    if (!user)
        return false;
    const friends::FriendsPlace* latest = nullptr;
    for (friends::FriendsDevice* device : user->devices()) {
        const friends::FriendsPlace& place = device->place();
        // Devices without a place are skipped whatever their time, and equal times keep the
        // earlier device. With times 100 (no place), 80 and 90, the place of time 90 is chosen.
        if (place.kind() != friends::FriendsPlace::none && (!latest || place.time() > latest->time()))
            latest = &place;
    }
    if (!latest)
        return false;
    position = latest->point();
    // The point the place's text names; the position itself until it was described.
    placePoint = latest->shownKind() != friends::FriendsPlace::none ? latest->shownPoint() : latest->point();
    return true;
}

void MapScreenSupport::showUserPosition(const gfx::Point& position, const os::String& name, const gfx::Point& placePoint)
{
    // No device to follow: the page stays on the position it was given.
    (void)placePoint;
    places::showFriendPosition(m_application.pageContext(), 0, 0, name, position);
}

void MapScreenSupport::call(const os::String& number)
{
    os::Phone::instance().call(number);
}

void MapScreenSupport::showMessageLocation(const os::String& name, const os::String& text, const gfx::Point& point)
{
    // A point of a message: no scale and no type of its own.
    search::PlaceData data;
    data.position = point;
    data.scale = HistoryItem::noScale;
    data.kind = HistoryItem::otherAddressKind;
    data.type = 0;
    search::showPlaceAndRemember(m_application.pageContext(), name, text, data);
}

void MapScreenSupport::openTalk(const os::String& name, const talks::TalkKey& key)
{
    talks::TalkManager* manager = m_application.talkManager();
    if (!manager)
        return;
    // The lookup may create the talk for this key, so opening a conversation needs no earlier
    // message; a null result opens no dialog.
    if (talks::Talk* talk = manager->findOrCreateTalk(key, name))
        talks::TalkDialog::openForTalk(m_application.pageContext(), talk);
}
