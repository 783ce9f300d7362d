/*
 * Carries out the map's commands and answers its questions by passing them to the application's
 * services. Pages go through open, which refuses them while the application is leaving or the same
 * page is already open, and then through openPage, which tries the settings pages before its own
 * chain. Services that may be absent are fetched at the moment of each call and checked, so a
 * missing one gives false, zero, a saved setting or no action. Apart from the open-page bits and
 * three helper objects, the methods keep nothing between calls.
 */
#include "app/AppMapCommands.h"

#include "app/AppContacts.h"
#include "app/AppFriendsPages.h"
#include "app/AppPageContext.h"
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/AppSound.h"
#include "app/AppWeather.h"
#include "app/ContentFolders.h"
#include "services/clients/Forecast.h"
#include "services/clients/WeatherService.h"
#include "map/OnlineDataLayer.h"
#include "services/clients/RoadEventsClient.h"
#include "services/friends/FriendsService.h"
#include "services/friends/FriendshipRequests.h"
#include "services/talks/TalkManager.h"
#include "services/ProductController.h"
#include "services/UpdateManager.h"
#include "services/AppUpdateController.h"
#include "render/overlays/RouteMarkers.h"
#include "screens/settings/ApplicationUpdate.h"
#include "screens/settings/InternetPermission.h"
#include "ui/MessageBox.h"
#include "ui/files/FileDialogs.h"
#include "gps/NightMode.h"
#include "nav/NavigationSession.h"
#include "screens/gauges/WeatherFields.h"
#include "screens/map/MainPage.h"
#include "screens/map/MapScreen.h"
#include "skin/images/ImageKey.h"
#include "gps/GpsPositionProcessor.h"
#include "screens/places/CoordinateSearchPage.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PositionPage.h"
#include "screens/places/WaypointDialog.h"
#include "screens/places/WaypointsScreen.h"
#include "screens/routes/RouteExchange.h"
#include "screens/routes/RoutePage.h"
#include "screens/search/AddressSearchPage.h"
#include "screens/search/HistoryPage.h"
#include "screens/search/PoiAreaMenu.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <vector>

namespace {

// RoutingStyle 1 routes on a direct line; RoutingOptimization 4 cannot avoid.
constexpr int32_t directLineStyle = 1;
constexpr int32_t noAvoidOptimization = 4;
// The open pages are bits of one word.
static_assert(int32_t(MapCommandServices::Page::PointPage) < 64);

}  // namespace

AppMapCommands::AppMapCommands(Application& application)
    : m_application(application)
    , m_settingsPages(application)
    , m_poiSearch(application)
    , m_roadEvents(application)
{
}

bool AppMapCommands::open(Page page, uint8_t* close)
{
    // Each page owns the bit of its own number: page 5 gives 1 << 5, which is 32. The mask keeps
    // the shift below the word's 64 bits.
    const uint64_t bit = uint64_t(1) << (uint32_t(page) & 63);
    // A page's call may run its own message loop, from which the same command can arrive again.
    // The set bit refuses that second opening, while a different page may still open on top.
    if (m_application.isLeaving() || (m_openPages & bit))
        return false;
    m_openPages |= bit;
    // The destructor clears the bit however openPage is left. Without it an early return would
    // leave the page marked as open, and it could not be opened again.
    struct OpenPageMark {
        uint64_t& pages;
        uint64_t bit;
        ~OpenPageMark() { pages &= ~bit; }
    } mark{m_openPages, bit};
    return openPage(page, close);
}

// Runs the page and returns an answer whose meaning depends on the page: for some it says that the
// page was shown, for others that the user is going to the map. close is optional and is written
// only by the pages that report it, so the caller must set it beforehand.
bool AppMapCommands::openPage(Page page, uint8_t* close)
{
    bool answer = false;
    // The result of open tells whether the page belongs to the settings pages; answer is what that
    // page returned. The two must not be mixed up, since a settings page may be handled and still
    // answer false.
    if (m_settingsPages.open(page, answer))
        return answer;
    if (page == Page::AddressSearch) {
        // The page reports through this flag, and the caller's byte is written only if there is
        // one. The return value stays true whichever way the page was left.
        bool unwound = false;
        search::showAddressSearch(m_application.pageContext(), &unwound);
        if (close)
            *close = unwound ? 1 : 0;
        return true;
    }
    if (page == Page::History || page == Page::Favorites) {
        bool unwound = false;
        if (page == Page::History)
            search::showHistoryPage(m_application.pageContext(), &unwound);
        else
            search::showFavoritesPage(m_application.pageContext(), &unwound);
        if (close)
            *close = unwound ? 1 : 0;
        return true;
    }
    if (page == Page::Waypoints) {
        bool unwound = false;
        places::showWaypointsScreen(m_application.pageContext(), &unwound);
        if (close)
            *close = unwound ? 1 : 0;
        return true;
    }
    if (page == Page::CoordinateSearch) {
        bool unwound = false;
        places::showCoordinateSearch(m_application.pageContext(), &unwound);
        if (close)
            *close = unwound ? 1 : 0;
        return true;
    }
    if (page == Page::WholeRoute) {
        MapScreen* screen = m_application.mapScreen();
        // Both the map screen and an active route are needed, as the route is shown on that
        // screen.
        if (!screen || !hasActiveRoute())
            return false;
        render::showWholeRoute(*screen);
        return true;
    }
    if (page == Page::Atlases) {
        // One result serves twice: an atlas that was opened both closes the calling page and
        // counts as success.
        const bool opened = m_application.chooseAtlas();
        if (close)
            *close = opened ? 1 : 0;
        return opened;
    }
    if (page == Page::DownloadProgress) {
        UpdateManager* updates = m_application.updateManager();
        return updates && settings::runMapDownloadDialog(m_application.pageContext(), *updates);
    }
    if (page == Page::FindFriend || page == Page::FriendsList || page == Page::FriendshipRequests
        || page == Page::FriendSearch) {
        // The context is built for this one call. Its service is null while there is no friends
        // service, and then none of the four pages opens.
        const friends::FriendsPagesContext context = friendsPagesContext(m_application);
        if (!context.service)
            return false;
        if (page == Page::FindFriend) {
            friends::findFriendByLogin(m_application.pageContext(), context);
            return true;
        }
        if (page == Page::FriendshipRequests) {
            friends::showFriendshipRequests(m_application.pageContext(), context);
            return true;
        }
        if (page == Page::FriendSearch) {
            // Here false means only that the user did not go to the map; the page itself has been
            // shown.
            const bool toMap = friends::showFriendPosition(m_application.pageContext(), context);
            if (close)
                *close = toMap ? 1 : 0;
            return toMap;
        }
        const bool toMap = friends::showFriendsList(m_application.pageContext(), context);
        if (close)
            *close = toMap ? 1 : 0;
        return toMap;
    }
    if (page == Page::TalkList)
        return showAppTalkList(m_application);
    if (page == Page::PoiSearch) {
        search::showPoiSearch(m_application.pageContext(), m_poiSearch);
        return true;
    }
    if (page == Page::ExportRoute) {
        NavigationSession* session = m_application.navigationSession();
        return session && routes::exportRoute(*session);
    }
    if (page == Page::RoutePage) {
        // As with the friends list, the answer is whether the user goes to the map, not whether
        // the page was shown.
        bool toMap = false;
        routes::showRoutePage(m_application.pageContext(), &toMap, m_application.mapScreen());
        if (close)
            *close = toMap ? 1 : 0;
        return toMap;
    }
    MapScreen* screen = m_application.mapScreen();
    // Only the two pages about the marked place are left, and they need the map's marker. Other
    // page values end here with false.
    if (!screen || (page != Page::ObjectProperties && page != Page::PointPage))
        return false;
    // The places around a given place are looked up first. Copies: the pages move the
    // marker, which drops what it had picked.
    MapMarker& marker = screen->marker();
    // Objects already picked are reused, so the page shows the same ones the marker holds.
    if (!marker.isPicked())
        marker.pickObjects(screen->markerContext());
    const std::vector<PlaceRecord> found = marker.objects();
    const gfx::Point point = screen->marker().point();
    if (page == Page::ObjectProperties) {
        // The properties page needs at least one object and opens at the position of the first.
        // The point page below can do without one.
        if (found.empty())
            return false;
        return places::showObjectProperties(m_application.pageContext(), found, found.front().position, 0, nullptr) != 0;
    }
    // Points into the local copy, which stays unchanged until the page returns. The page must not
    // keep the pointer after that.
    const PlaceRecord* place = found.empty() ? nullptr : &found.front();
    const float tolerance = screen->marker().tolerance();
    return places::showMyRoutePage(m_application.pageContext(), point, tolerance, place, nullptr) != 0;
}

void AppMapCommands::createWaypointAt(int32_t x, int32_t y, float altitude)
{
    // The waypoint takes its time from the position processor rather than from the device's clock.
    places::createWaypointAt(m_application.pageContext(), gfx::Point{x, y},
                             m_application.gpsPositionProcessor().currentTime(), altitude, false);
}

bool AppMapCommands::runKeyAction(int32_t action)
{
    // The key actions of the application's own commands (those that are menu commands run
    // through the map's command handler).
    constexpr int32_t goToWorkAction = 36;
    constexpr int32_t goHomeAction = 37;
    constexpr int32_t trackRecordAction = 40;
    constexpr int32_t keyboardSimulationAction = 42;
    constexpr int32_t routePropertiesAction = 65;
    constexpr int32_t louderAction = 45;
    constexpr int32_t quieterAction = 46;
    // The result tells whether the action was carried out. Going to work or home passes on the
    // application's own answer, and an unknown action gives false.
    switch (action) {
    case goToWorkAction:
        return m_application.goToWork();
    case goHomeAction:
        return m_application.goHome();
    case trackRecordAction:
        m_application.toggleTrackRecording();
        return true;
    case keyboardSimulationAction:
        m_application.toggleKeyboardSimulation();
        return true;
    case routePropertiesAction: {
        // Null is passed for the way to the map because a key press has no calling page to close.
        // Unlike the page command, this answers true however the page is left.
        routes::showRoutePage(m_application.pageContext(), nullptr, m_application.mapScreen());
        return true;
    }
    case louderAction:
    case quieterAction:
        // Without a sound path there is no volume to change, so both keys answer false.
        if (AppSound* sound = m_application.sound()) {
            if (action == louderAction)
                sound->control().volumeUp();
            else
                sound->control().volumeDown();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool AppMapCommands::importRoute()
{
    NavigationSession* session = m_application.navigationSession();
    if (!session)
        return false;
    // A calculation still running would replace the imported plan when it ends; a route
    // being followed keeps its state until a plan is there.
    const uint32_t state = session->state();
    if (state == NavigationSession::calculating || state == NavigationSession::recalculating)
        session->cancelRouteCalculation(false);
    // A calculation cancelled above stays cancelled even if no plan comes back. In that case
    // loadRoute is not called and the answer is false.
    os::OwnedPtr<RouteFileEntry> plan = routes::importRouteFile();
    if (!plan)
        return false;
    session->loadRoute(*plan);
    return true;
}

bool AppMapCommands::hasActiveRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute();
}

bool AppMapCommands::routeNotReady()
{
    NavigationSession* session = m_application.navigationSession();
    // Each of three reasons is enough: direct-line routing, no session, or a route that is not
    // complete. With direct-line routing the answer is true even when the session has a complete
    // route.
    return Settings::instance().RoutingStyle.get() == directLineStyle || !session || !session->isRouteComplete();
}

bool AppMapCommands::avoidImpossible()
{
    return Settings::instance().RoutingOptimization.get() == noAvoidOptimization;
}

uint32_t AppMapCommands::routeLegCount()
{
    NavigationSession* session = m_application.navigationSession();
    // The count is asked for only while a route is active, so zero stands for no session and for
    // no active route alike.
    return session && session->hasActiveRoute() ? session->routeLegCount() : 0;
}

void AppMapCommands::clearRoute()
{
    if (NavigationSession* session = m_application.navigationSession())
        session->clearRoute();
}

void AppMapCommands::recalculateRoute()
{
    if (NavigationSession* session = m_application.navigationSession())
        session->recalculateRoute();
}

void AppMapCommands::recalculateFromStart()
{
    if (NavigationSession* session = m_application.navigationSession())
        session->recalculateFromStart();
}

void AppMapCommands::useRoutePoint(RoutePoint use, const route::RoadPosition& point)
{
    NavigationSession* session = m_application.navigationSession();
    if (!session)
        return;
    // Each use leads to one session call. Without a session the point is dropped and the caller is
    // not told.
    switch (use) {
    case RoutePoint::Start:
        session->setStartPoint(point, true);
        break;
    case RoutePoint::Insert:
        session->insertViaPoint(point);
        break;
    case RoutePoint::Append:
        session->appendPoint(point);
        break;
    case RoutePoint::GoTo:
        session->goTo(point);
        break;
    }
}

void AppMapCommands::addRouteObserver(NavigationObserver* observer)
{
    // Observers are kept by the session, not here. If there is no session at this moment, the
    // observer is not remembered for a later one.
    if (NavigationSession* session = m_application.navigationSession())
        session->addObserver(observer);
}

void AppMapCommands::removeRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->removeObserver(observer);
}

void AppMapCommands::toggleJams()
{
    if (NavigationSession* session = m_application.navigationSession())
        session->toggleJams();
}

bool AppMapCommands::gpsRunning()
{
    return m_application.isGpsRunning();
}

void AppMapCommands::toggleGps(bool store)
{
    m_application.toggleGps(store);
}

void AppMapCommands::quit(int32_t a, int32_t b)
{
    // The two numbers are read as flags: zero is false and anything else is true.
    m_application.quit(a != 0, b != 0);
}

bool AppMapCommands::isMapOpen()
{
    return m_application.openMap() != nullptr;
}

void AppMapCommands::toggleTrackRecording()
{
    m_application.toggleTrackRecording();
}

void AppMapCommands::setNightMode(int32_t mode)
{
    if (NightModeSwitch* night = m_application.nightMode())
        night->setNightMode(mode);
}

int32_t AppMapCommands::nightMode()
{
    NightModeSwitch* night = m_application.nightMode();
    // A current mode of 0 counts as not set and gives way to the saved setting. With a switch at 0
    // and a setting of 2 the answer is 2; with the switch at 1 it is 1.
    return night && night->currentMode() ? night->currentMode() : Settings::instance().NightMode.get();
}

int32_t AppMapCommands::previousNightMode()
{
    NightModeSwitch* night = m_application.nightMode();
    return night ? night->previousMode() : 0;
}

bool AppMapCommands::isMuted()
{
    // While a sound path exists, its control decides; the saved setting answers only in its
    // absence. toggleMute makes the same choice, so reading and switching agree.
    if (AppSound* sound = m_application.sound())
        return sound->control().isMuted();
    return Settings::instance().SoundMute.get();
}

void AppMapCommands::toggleMute()
{
    if (AppSound* sound = m_application.sound()) {
        sound->control().toggleMute();
        return;
    }
    // With no sound control to switch, the setting itself is reversed.
    BoolSetting& mute = Settings::instance().SoundMute;
    mute.set(!mute.get());
}

bool AppMapCommands::dataLayerStatus(uint32_t kind, int32_t& status, int32_t& level)
{
    OnlineDataLayer* layer = OnlineDataLayer::forKind(kind);
    // With no layer of this kind both outputs stay as the caller left them. Otherwise the level is
    // capped, so 300 is reported as 255 and 7 stays 7.
    if (!layer)
        return false;
    status = layer->status();
    // The traffic level in points; the layer keeps it in a byte.
    level = int32_t(std::min<uint32_t>(layer->level(), 255));
    return true;
}

bool AppMapCommands::dataLayerTexts(uint32_t kind, os::String& status, os::String& detail)
{
    OnlineDataLayer* layer = OnlineDataLayer::forKind(kind);
    if (!layer)
        return false;
    layer->statusText(status);
    layer->detailText(detail);
    return true;
}

int32_t AppMapCommands::friendsState()
{
    // The handle is a local, so it is held until the state has been read. The two methods below
    // read the service in the same way.
    const Locked<friends::FriendsService> service = m_application.friendsService();
    return service ? int32_t(service->state()) : int32_t(friends::FriendsService::off);
}

int64_t AppMapCommands::pendingFriendNews()
{
    const Locked<friends::FriendsService> service = m_application.friendsService();
    return service ? int64_t(service->attentionCount()) : 0;
}

uint32_t AppMapCommands::pendingFriendRequests()
{
    const Locked<friends::FriendsService> service = m_application.friendsService();
    return service ? service->friendshipRequests().newIncomingCount() : 0;
}

bool AppMapCommands::updateWaitingToInstall()
{
    UpdateManager* updates = m_application.updateManager();
    return updates && updates->hasWaitingUpdate();
}

bool AppMapCommands::currentUpdateTask(int32_t& progress, int32_t& stopReason)
{
    UpdateManager* updates = m_application.updateManager();
    // A missing manager and a manager without a task both end as a null task, so one check covers
    // them.
    UpdateTask* task = updates ? updates->currentTask() : nullptr;
    if (!task)
        return false;
    // The value is preset to -1, which is what the caller sees if the task does not write a
    // progress.
    progress = -1;
    task->progress(progress);
    // stopReason also fills in a text; only its code is passed on.
    os::String text;
    stopReason = task->stopReason(text);
    return true;
}

int64_t AppMapCommands::productsWithUpdates()
{
    ProductController* products = m_application.productController();
    return products ? products->countProducts(ProductController::hasUpdate) : 0;
}

bool AppMapCommands::usesContentAtlas()
{
    return ContentFolders::usesContentAtlas();
}

int64_t AppMapCommands::unreadTalks()
{
    talks::TalkManager* manager = talks::TalkManager::current();
    if (!manager)
        return 0;
    int64_t unread = 0;
    // Empty places in the manager's list are skipped. Talks with 2 and 3 unread messages and a
    // null between them add up to 5.
    for (uint32_t i = 0; i < manager->talkCount(); ++i)
        if (const talks::Talk* talk = manager->talkAt(i))
            unread += talk->unreadCount();
    return unread;
}

bool AppMapCommands::canReportRoadEvent()
{
    const Locked<clients::RoadEventsClient> client = m_application.existingRoadEventsClient();
    return client && client->canSendReport();
}

void AppMapCommands::openRoadEventAtReference()
{
    m_roadEvents.openAtReference();
}

bool AppMapCommands::forecastPicture(const clients::Forecast& forecast, const os::DateTime& now, os::String& picture)
{
    // Takes the first period that does not lie before now, so the periods must be in time order
    // for it to be the nearest. With periods at 9:00, 12:00 and 15:00, a time of 12:00 picks the
    // second, since equal times pass, and 12:01 picks the third.
    for (const clients::ForecastRecord& period : forecast.periods) {
        if (os::DateTime::compare(period.time, now) < 0)
            continue;
        picture = os::String(gauges::weatherButtonIconKey(period, false).body.named.name);
        // The search ends at this period even if its picture name is empty; later periods are not
        // tried.
        return !picture.isEmpty();
    }
    return false;
}

void AppMapCommands::openWeatherPage()
{
    if (MapScreen* map = m_application.mapScreen())
        MainPage::showPage(map->state(), MainPageState::weatherPage, 0);
}

bool AppMapCommands::currentWeatherIcon(os::String& picture)
{
    AppWeather* weather = m_application.weather();
    clients::Forecast* forecast = weather ? weather->service().current() : nullptr;
    // A missing weather service and a missing forecast both give false and leave the picture
    // untouched.
    return forecast && forecastPicture(*forecast, os::DateTime::now(true), picture);
}

bool AppMapCommands::askYesNo(const os::String& question)
{
    // The question is passed as an argument and not as the format, so a percent sign in it stays
    // plain text. The leading colons choose the free function; without them the name would mean
    // this method.
    return ::askYesNo(u"%ls", question);
}

bool AppMapCommands::offersPage(Page page)
{
    // The four product pages are the exceptions; a page added to the enumeration counts as offered
    // unless it is listed here.
    switch (page) {
    case Page::MarketHome:
    case Page::AllProducts:
    case Page::MyProducts:
    case Page::ProductUpdates:
        return false;
    default:
        return true;
    }
}

bool AppMapCommands::jamsLayerExists()
{
    return OnlineDataLayer::forKind(OnlineDataLayer::kindJams) != nullptr;
}

bool AppMapCommands::jamsLayerOn()
{
    OnlineDataLayer* layer = OnlineDataLayer::forKind(OnlineDataLayer::kindJams);
    return layer && layer->isEnabled();
}

void AppMapCommands::updateJamsNow()
{
    OnlineDataLayer* layer = OnlineDataLayer::forKind(OnlineDataLayer::kindJams);
    if (!layer)
        return;
    // The earlier answer on internet use is dropped before the refresh, so that the refresh does
    // not run under it.
    if (const auto permission = m_application.internetPermission())
        permission->forgetServicesAnswer(false);
    layer->refresh();
    // The road events are brought up to date together with the jams, but only if a layer was found
    // above.
    if (OnlineServices* online = m_application.online())
        if (clients::RoadEventsClient* client = online->roadEventsClientOnAppThread())
            client->applySetting(true);
}

void AppMapCommands::setFriendsService(bool on)
{
    OnlineServices* online = m_application.online();
    // The service is taken here without a locked handle, so this must run on the application
    // thread, unlike the reading methods above.
    friends::FriendsService* service = online ? online->friendsServiceOnAppThread() : nullptr;
    if (!service)
        return;
    if (on)
        service->turnOn();
    else
        service->turnOff();
}

void AppMapCommands::update(Update what)
{
    AppUpdateController* program = m_application.appUpdateController();
    UpdateManager* maps = m_application.updateManager();
    // Both controllers may be null, so each case checks the one it uses and a command without its
    // controller does nothing.
    switch (what) {
    case Update::UpdateAllProducts:
        if (ProductController* products = m_application.productController())
            products->updateAllProducts();
        return;
    case Update::InstallMaps:
        if (maps)
            maps->installDownloadedMaps(false);
        return;
    case Update::InstallProgram:
        // Installing needs an update that is ready; one that is merely available is not enough.
        if (program && program->isUpdateReady())
            program->install();
        return;
    case Update::PauseProgram:
        if (program)
            program->pause();
        return;
    case Update::PauseMaps:
        if (maps)
            maps->pauseDownloads();
        return;
    case Update::ResumeProgram:
        if (program)
            program->resume();
        return;
    case Update::ResumeMaps:
        if (maps)
            maps->resumeDownloads();
        return;
    case Update::CancelProgram:
        if (program)
            program->cancel();
        return;
    case Update::CancelMaps:
        if (maps)
            maps->cancelDownloads();
        return;
    case Update::ResetUpdateInternetAnswer:
        // Only the remembered answer for updates is dropped; no download is started or resumed
        // here.
        if (const auto permission = m_application.internetPermission())
            permission->forgetUpdateGprsAnswer(false);
        return;
    }
}

bool AppMapCommands::hasMapUpdate()
{
    UpdateManager* maps = m_application.updateManager();
    return maps && maps->hasWaitingUpdate();
}

bool AppMapCommands::hasProgramUpdate()
{
    AppUpdateController* program = m_application.appUpdateController();
    // True as soon as an update is available, even before it is ready. The install command does
    // nothing in that interval.
    return program && (program->isUpdateAvailable() || program->isUpdateReady());
}

bool AppMapCommands::checkProgramUpdateNow()
{
    AppUpdateController* program = m_application.appUpdateController();
    return program && program->checkNow();
}

bool AppMapCommands::mapUpdateBusy()
{
    UpdateManager* maps = m_application.updateManager();
    return maps && maps->isBusy();
}

bool AppMapCommands::isMapsFolderAtlas()
{
    return ContentFolders::usesContentAtlas();
}

bool AppMapCommands::referencePoint(int32_t& x, int32_t& y)
{
    MapScreen* screen = m_application.mapScreen();
    gfx::Point point;
    // A visible marker takes precedence over the last known position. With neither, the answer is
    // false and x and y keep the caller's values.
    if (screen && !screen->marker().isHidden())
        point = screen->marker().point();
    else if (!m_application.positionFilter().lastPosition(point))
        return false;
    x = point.x;
    y = point.y;
    return true;
}

float AppMapCommands::fixAltitude()
{
    const GpsFix& fix = m_application.gpsPositionProcessor().lastFix.fix;
    // The altitude counts only if the fix marks it valid and also has a position. The fallback of
    // 0 looks the same as a true altitude of 0, so callers cannot tell them apart.
    return fix.has(GpsFix::AltitudeValid) && !fix.has(GpsFix::NoPosition) ? fix.altitude : 0.0f;
}
