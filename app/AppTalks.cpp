/*
 * Connects the talks feature to the rest of the program through two adapters. One answers the talk
 * dialog's questions about the map and runs the place pages modally, handing back just the chosen
 * point. The other is the host of the talk manager and the message store: it turns their requests
 * into application messages, voice events, timers and message boxes. Both adapters register
 * something in a process-wide slot when built and clear that slot on destruction only if it still
 * holds their own object.
 */
#include "app/AppTalks.h"

#include "app/AppSound.h"
#include "app/Application.h"
#include "app/TextMessageListeners.h"
#include "ui/settings/Settings.h"
#include "gps/PositionFilter.h"
#include "screens/map/MapScreen.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PositionPage.h"
#include "screens/places/WaypointsScreen.h"
#include "exchange/WaypointStore.h"
#include "screens/search/AddressSearchPage.h"
#include "screens/search/HistoryPage.h"
#include "search/HistoryStore.h"
#include "os/text/Translator.h"
#include "screens/talks/TalkDialog.h"

#include <algorithm>

#include "nav/VoiceEvents.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace {

constexpr uint32_t smsSubKind = 1;

}

AppTalkPlaces::AppTalkPlaces(Application& application)
    : m_application(application)
{
    talks::PlacePages::setCurrent(this);
}

AppTalkPlaces::~AppTalkPlaces()
{
    // Another object may have taken the slot since; its registration is left alone.
    if (talks::PlacePages::current() == this)
        talks::PlacePages::setCurrent(nullptr);
}

bool AppTalkPlaces::estimatePosition(gfx::Point& out)
{
    // The filter gives a course with the position; the dialog has no use for it, so it is dropped.
    float course = 0.0f;
    return m_application.positionFilter().estimatePosition(out, course);
}

bool AppTalkPlaces::markedPoint(gfx::Point& out)
{
    MapScreen* screen = m_application.mapScreen();
    // Without a map screen or a visible marker the answer is false and out is not touched.
    if (!screen || screen->marker().isHidden())
        return false;
    out = screen->marker().point();
    return true;
}

gfx::Point AppTalkPlaces::mapCentre()
{
    MapScreen* screen = m_application.mapScreen();
    // With no map screen the centre is a default point, which the caller cannot tell from a real
    // one by the value alone.
    return screen ? gfx::Point{screen->view().centerX, screen->view().centerY} : gfx::Point{};
}

int32_t AppTalkPlaces::mapZoom()
{
    MapScreen* screen = m_application.mapScreen();
    return screen ? screen->view().level : 0;
}

bool AppTalkPlaces::canSearchAddresses()
{
    return m_application.openMap() != nullptr;
}

bool AppTalkPlaces::selectPosition(const gfx::Point& start, int32_t zoom, gfx::Point& out)
{
    // The call below takes the starting point and gives the chosen one through the same parameter,
    // so out changes even when the answer is false.
    out = start;
    // A negative zoom becomes 0 first; cast directly, -1 would turn into 4294967295.
    return places::selectPosition(m_application.pageContext(), out, uint32_t(std::max(zoom, 0)));
}

bool AppTalkPlaces::selectWaypoint(gfx::Point& out)
{
    const Waypoint* chosen = places::pickWaypoint(m_application.pageContext());
    if (!chosen)
        return false;
    out = chosen->position;
    return true;
}

bool AppTalkPlaces::pickAddress(gfx::Point& out)
{
    if (!m_application.openMap())
        return false;
    search::AddressSearchPage page(m_application.pageContext(), true);
    page.setTitleText(os::Translator::instance().translate(u"Central point"));
    m_application.runModal(&page);
    const FoundObject* picked = page.pickedResult();
    // Both conditions are needed: a page left with a non-zero result counts as no choice even if
    // an entry is marked. The point is copied out while the page still exists.
    if (page.result() != 0 || !picked)
        return false;
    out = picked->labelPoint;
    return true;
}

bool AppTalkPlaces::pickHistoryItem(gfx::Point& out)
{
    search::HistoryPage page(m_application.pageContext(), HistoryStore::installed(), false, true);
    m_application.runModal(&page);
    const HistoryItem* chosen = page.chosenItem();
    // The same rule as for the address page: result 0 and an item, or out stays as it was.
    if (page.result() != 0 || !chosen)
        return false;
    out = chosen->position;
    return true;
}

void AppTalkPlaces::bringMapToFront()
{
    MapScreen::bringToFront();
}

void AppTalkPlaces::showPlace(const os::String& name, const os::String& description, const gfx::Point& point)
{
    // A record made for this one call. The description fills two fields and the point two more,
    // and noType marks a place without a type code.
    PlaceRecord place;
    place.name = name;
    place.description = description;
    place.text = description;
    place.position = point;
    place.firstPoint = point;
    place.typeCode = places::PositionPage::noType;
    places::showObjectProperties(m_application.pageContext(), {place}, point, 0, nullptr);
}

AppTalks::AppTalks(Application& application, friends::FriendsService* service)
    : m_application(application)
    , m_later(application)
    , m_places(application)
{
    // Made in the body, when the delayed tasks and the folders are ready, because the manager
    // receives this object as its host and may call it.
    m_manager = os::OwnedPtr<talks::TalkManager>(new talks::TalkManager(&m_folders, service, this));
    talks::TalkManager::setCurrent(m_manager.get());
}

AppTalks::~AppTalks()
{
    // The store leaves the listener list before it is deleted, so no text message reaches a dead
    // object, and it goes before the manager it refers to.
    if (m_store) {
        TextMessageListeners::instance().remove(m_store.get());
        m_store.reset();
    }
    if (talks::TalkManager::current() == m_manager.get())
        talks::TalkManager::setCurrent(nullptr);
    // Saves the talks file.
    m_closing = true;
    m_manager.reset();
    // Comes after the manager's deletion, so tasks queued even during its last save are dropped
    // too.
    m_later.cancelAll();
}

void AppTalks::createMessageStore()
{
    // A second call does nothing, and without a transport no store is made, so messageStore() can
    // stay null.
    if (m_store || !m_manager || !m_manager->hasTransport())
        return;
    m_store = os::OwnedPtr<talks::MessageStore>(
        new talks::MessageStore(*m_manager, m_port, this, m_folders.gpsDataFolder()));
    TextMessageListeners::instance().add(m_store.get());
}

bool AppTalks::messagesEnabled()
{
    return Settings::instance().KestrunMessageEnabled.get();
}

os::String AppTalks::contactName(const os::String&)
{
    return os::String();
}

void AppTalks::postMessage(int32_t id)
{
    m_application.postMessage(id, 0);
}

void AppTalks::fireSmsVoiceEvent(bool friendsSource)
{
    // The sound goes before the online services at shut-down: asked for each time.
    AppSound* sound = m_application.sound();
    // No sound object means no announcement; the message itself is not affected.
    if (!sound)
        return;
    sound->queue().fire(friendsSource ? VoiceEventSource::friends(smsSubKind) : VoiceEventSource::textMessage());
}

void AppTalks::runLater(uint32_t milliseconds, std::function<void()> task)
{
    m_later.runLater(milliseconds, std::move(task));
}

void AppTalks::reportSaveFailure(const os::String& text)
{
    if (!m_closing)
        showMessageText(text);
}

void AppTalks::reportFileProblem(const os::String& text)
{
    // Shown during shut-down as well, unlike a failed save.
    showMessageText(text);
}

void AppTalks::openTalk(uintptr_t payload)
{
    // The value names a talk only when it is one the manager holds.
    for (uint32_t i = 0; i < m_manager->talkCount(); ++i) {
        talks::Talk* talk = m_manager->talkAt(i);
        // The payload is compared as a number and not dereferenced, so a message that outlives its
        // talk reads no freed memory. Without a match nothing opens.
        if (reinterpret_cast<uintptr_t>(talk) == payload) {
            talks::TalkDialog::openForTalk(m_application.pageContext(), talk);
            return;
        }
    }
}
