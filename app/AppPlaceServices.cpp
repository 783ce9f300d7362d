/*
 * Serves the place pages by looking up the session or service they need at each call; where one is
 * checked for and absent, the answer is false or 0, or nothing is done. Two things are kept
 * between calls: the recent symbols, made on first use, and the friends relay. The relay joins the
 * friends list with its first watcher, passes each notice on to all its watchers, and leaves the
 * list with the last one.
 */
#include "app/AppPlaceServices.h"

#include "app/AppContacts.h"
#include "app/AppPoiInfo.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/AppFriendsPages.h"
#include "screens/friends/FriendsPages.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "nav/NavigationSession.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <vector>

// Hands the friends list's notices to the place pages that watch it; listens only while
// one does.
class AppPlaceServices::FriendsRelay final : public friends::FriendsListListener {
public:
    // Without this the friends list would keep a pointer to a deleted relay. The service is still
    // used here if a watcher remains, so it must live at least as long.
    ~FriendsRelay() override { detach(); }

    // Without a service the watcher is dropped, not queued, and has to be added again later to
    // hear anything. Adding the same watcher twice has no effect, so one remove is enough. The
    // service that came with the first watcher is listened to until the last one leaves; another
    // one passed in between is not used.
    void add(friends::FriendsService* service, places::FriendsWatcher* watcher)
    {
        if (!service || std::find(m_watchers.begin(), m_watchers.end(), watcher) != m_watchers.end())
            return;
        // The relay registers only on the step from no watcher to one, so three watchers still
        // mean a single registration and one call per notice.
        if (m_watchers.empty()) {
            m_service = service;
            service->friendsList().addListener(this);
        }
        m_watchers.push_back(watcher);
    }

    void remove(places::FriendsWatcher* watcher)
    {
        // An unknown watcher changes nothing here, and if the list was already empty, detach finds
        // m_service null and has nothing to leave.
        m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
        if (m_watchers.empty())
            detach();
    }

    void friendsChanged() override { notify(); }
    void positionsChanged() override { notify(); }

private:
    void detach()
    {
        if (m_service)
            m_service->friendsList().removeListener(this);
        m_service = nullptr;
    }

    void notify()
    {
        // A watcher may go while it is told; the copy keeps the walk valid.
        const std::vector<places::FriendsWatcher*> watchers = m_watchers;
        // Each watcher is looked up again in the live list before its call. With A, B and C
        // watching, if A removes B while being told, B is skipped and C is still told. A watcher
        // added during the walk waits for the next notice.
        for (places::FriendsWatcher* watcher : watchers)
            if (std::find(m_watchers.begin(), m_watchers.end(), watcher) != m_watchers.end())
                watcher->onFriendsChanged();
    }

    // Set while the relay is registered with this service's friends list, null otherwise.
    friends::FriendsService* m_service = nullptr;
    // Not owned: a watcher has to be removed before it is deleted.
    std::vector<places::FriendsWatcher*> m_watchers;
};

AppPlaceServices::AppPlaceServices(Application& application)
    : m_application(application)
    , m_friendsRelay(new FriendsRelay)
{
}

AppPlaceServices::~AppPlaceServices() = default;

bool AppPlaceServices::friendsEnabled()
{
    return m_application.friendsService() && Settings::instance().FriendsServiceEnabled.get();
}

bool AppPlaceServices::friendPosition(int64_t deviceId, int64_t secondId, gfx::Point& out)
{
    (void)secondId;
    const Locked<friends::FriendsService> service = m_application.friendsService();
    if (!service)
        return false;
    friends::FriendsListViewRef view = service->friendsList().view();
    friends::FriendsDevice* device = view->findDevice(deviceId);
    // A known device without a place counts as not found, and out is left as it was.
    if (!device || device->place().kind() == friends::FriendsPlace::none)
        return false;
    out = device->place().point();
    return true;
}

void AppPlaceServices::showFriendsPage(int64_t userId)
{
    const friends::FriendsPagesContext context = friendsPagesContext(m_application);
    // The page takes a 32-bit id, so only 1 to 4294967295 may pass; the cast would cut 4294967297
    // down to 1 and open another person's page.
    if (context.service && userId > 0 && userId <= int64_t(UINT32_MAX))
        friends::showPersonPage(m_application.pageContext(), context, uint32_t(userId));
}

void AppPlaceServices::addFriendsWatcher(places::FriendsWatcher* watcher)
{
    OnlineServices* online = m_application.online();
    if (watcher)
        m_friendsRelay->add(online ? online->friendsServiceOnAppThread() : nullptr, watcher);
}

void AppPlaceServices::removeFriendsWatcher(places::FriendsWatcher* watcher)
{
    m_friendsRelay->remove(watcher);
}

bool AppPlaceServices::gpsRunning()
{
    return m_application.isGpsRunning();
}

gfx::Point AppPlaceServices::referencePoint()
{
    gfx::Point point;
    if (m_application.positionFilter().lastPosition(point))
        return MapScreen::referencePoint(point);
    return MapScreen::referencePoint();
}

bool AppPlaceServices::currentPosition(gfx::Point& out)
{
    // Without a GPS chain out stays untouched. The course below is only there because the estimate
    // returns one.
    if (!m_application.hasGpsChain())
        return false;
    float course = 0;
    return m_application.positionFilter().estimatePosition(out, course);
}

bool AppPlaceServices::hasActiveRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute();
}

uint32_t AppPlaceServices::routeState()
{
    NavigationSession* session = m_application.navigationSession();
    // No session reads as 0, which the caller cannot tell from a session whose state is 0.
    return session ? session->state() : 0;
}

void AppPlaceServices::setDefaultStartPoint(const gfx::Point& point, const os::String& name)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->setStartFromMap(point, name);
}

void AppPlaceServices::addRouteObserver(NavigationObserver* observer)
{
    // Without a session the observer is not remembered, so it has to be added again once there is
    // one.
    if (NavigationSession* session = m_application.navigationSession())
        session->addObserver(observer);
}

void AppPlaceServices::removeRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->removeObserver(observer);
}

clients::PoiInfoHost* AppPlaceServices::poiInfoHost()
{
    return &m_application.poiInfoHost();
}

os::DateTime AppPlaceServices::currentTime()
{
    return m_application.gpsPositionProcessor().currentTime();
}

ui::RecentSymbols* AppPlaceServices::recentSymbols()
{
    if (!m_recentSymbols)
        m_recentSymbols.reset(new ui::RecentSymbols(Settings::instance().SelectWayPointDialog));
    return m_recentSymbols.get();
}

bool AppPlaceServices::askYesNo(const os::String& question)
{
    return places::askYesNoInMessageBox(question);
}

talks::TalkListServices AppPlaceServices::talkListServices(talks::TalkManager& manager)
{
    // The application fills in the whole set first; the caller's manager then replaces whatever
    // manager it held.
    talks::TalkListServices services = appTalkListServices(m_application);
    services.manager = &manager;
    return services;
}
