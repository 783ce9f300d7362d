/*
 * Connects the friends service to the application: its requests become posted messages, timers,
 * delayed tasks, avatar downloads and map redraws, and the timer's calls go back into it. The
 * constructor builds the service first and then the directory and position cache over its lists;
 * the destructor takes them down in the opposite order. The timer, the delayed tasks and the
 * avatars are released last, because the service can still call its host while it is being
 * deleted.
 */
#include "app/AppFriendsService.h"

#include "app/Application.h"
#include "exchange/PlaceText.h"
#include "screens/map/MapScreen.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

AppFriendsService::AppFriendsService(session::ServicesSession& session, Application& application,
                                     TrafficCounter* counter, InternetUsePrompt* prompt)
    : m_application(application)
    , m_places(application)
    , m_later(application)
{
    // Avatars exist only with an image cache, so the methods that use m_avatars check it for null.
    if (ImageCache* cache = application.imageCache()) {
        AvatarConnections connections;
        // The connections hold a pointer to m_port. It is declared before m_avatars, so it is
        // destroyed after it.
        connections.port = &m_port;
        connections.counter = counter;
        connections.prompt = prompt;
        connections.requestRedraw = [] { MapScreen::requestRedraw(false); };
        m_avatars.reset(new AvatarService(*cache, ContentFolders::avatarsFolder(), connections));
    }
    // The service must exist before the next two objects, which take its friends list, public
    // people and own account.
    m_service.reset(new friends::FriendsService(session, m_port, Settings::instance(), m_folders, *this));
    m_directory.reset(new FriendsListDirectory(m_service->friendsList()));
    m_positions.reset(new friends::FriendsPositionCache(m_service->friendsList(), m_service->publicPeople(),
                                                        m_service->ownAccount()));
}

void AppFriendsService::stopAvatarDownloads()
{
    if (m_avatars)
        m_avatars->cancelAll();
}

void AppFriendsService::requestAvatar(uint32_t userId, const os::String& avatarId, uint8_t sizeClass)
{
    // The size class is turned into a size by the avatar service itself; without that service the
    // request is dropped.
    if (m_avatars)
        m_avatars->download(avatarId, m_avatars->avatarSize(sizeClass), userId);
}

AppFriendsService::~AppFriendsService()
{
    // A friend's balloon over the map listens to the directory: it closes before both go.
    if (MapScreen* mapScreen = m_application.mapScreen())
        if (mapScreen->balloonManager().friendDirectory() == m_directory.get())
            mapScreen->closeMapBalloon();
    // Both were built over lists the service owns, so they must be gone before it is.
    m_directory.reset();
    m_positions.reset();
    // The map's friends layer keeps nothing of the service but copies; it reads no more.
    MapScreen::friendsChangedIfExists();
    // The service goes first: it may still stop its tick.
    m_service.reset();
    m_avatars.reset();
    stopTicks();
    m_later.cancelAll();
}

void AppFriendsService::askForLogin(uint32_t payload)
{
    // Posting lets the service's call return first; the login is handled later from the message
    // loop.
    m_application.postMessage(Application::friendsLoginMessage, payload);
}

void AppFriendsService::showMessageText(const os::String& text)
{
    ::showMessageText(text);
}

void AppFriendsService::startTicks(uint32_t milliseconds)
{
    // The earlier timer is removed first, so a new period replaces the old one and two ticks never
    // run side by side.
    stopTicks();
    m_tick = m_application.addTimer(milliseconds, this);
}

void AppFriendsService::stopTicks()
{
    if (m_tick != -1)
        m_application.removeTimer(m_tick);
}

void AppFriendsService::runLater(uint32_t milliseconds, std::function<void()> task)
{
    // The task waits in m_later, which lets the destructor cancel whatever has not run yet.
    m_later.runLater(milliseconds, std::move(task));
}

void AppFriendsService::onTimer(int32_t timerId)
{
    if (timerId == m_tick)
        m_service->onTimer();
}

void AppFriendsService::requestMapRedraw()
{
    MapScreen::friendsChangedIfExists();
}

void AppFriendsService::postFriendshipNotices()
{
    m_application.postMessage(Application::friendshipNoticesMessage, 0);
}

os::String AppFriendsService::MapPlaces::describePoint(const gfx::Point& point)
{
    // The named object or address nearest the point within 100 m.
    return exchange::formatPlaceDetails(m_application.openMap(), point, 100.0f, true, 0xFFFF, true, os::String());
}

bool AppFriendsService::MapPlaces::nearestCity(const gfx::Point& point, float metres, os::String& name,
                                               gfx::Point& at)
{
    // The map's city search reaches 50 km, as far as the rough places ask.
    (void)metres;
    return exchange::nearestCityName(m_application.openMap(), point, name, at);
}
