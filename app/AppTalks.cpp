#include "app/AppTalks.h"

#include "app/AppSound.h"
#include "app/Application.h"
#include "gps/PositionFilter.h"
#include "screens/map/MapScreen.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PositionPage.h"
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
    if (talks::PlacePages::current() == this)
        talks::PlacePages::setCurrent(nullptr);
}

bool AppTalkPlaces::estimatePosition(gfx::Point& out)
{
    float course = 0.0f;
    return m_application.positionFilter().estimatePosition(out, course);
}

bool AppTalkPlaces::markedPoint(gfx::Point& out)
{
    MapScreen* screen = MapScreen::current();
    if (!screen || screen->marker().isHidden())
        return false;
    out = screen->marker().point();
    return true;
}

gfx::Point AppTalkPlaces::mapCentre()
{
    MapScreen* screen = MapScreen::current();
    return screen ? gfx::Point{screen->view().centerX, screen->view().centerY} : gfx::Point{};
}

int32_t AppTalkPlaces::mapZoom()
{
    MapScreen* screen = MapScreen::current();
    return screen ? screen->view().level : 0;
}

bool AppTalkPlaces::canSearchAddresses()
{
    return m_application.openMap() != nullptr;
}

bool AppTalkPlaces::selectPosition(const gfx::Point& start, int32_t zoom, gfx::Point& out)
{
    out = start;
    return places::selectPosition(out, uint32_t(std::max(zoom, 0)));
}

bool AppTalkPlaces::selectWaypoint(gfx::Point& out)
{
    (void)out;
    return false;
}

bool AppTalkPlaces::pickAddress(gfx::Point& out)
{
    (void)out;
    return false;
}

bool AppTalkPlaces::pickHistoryItem(gfx::Point& out)
{
    (void)out;
    return false;
}

void AppTalkPlaces::bringMapToFront()
{
    MapScreen::bringToFront();
}

void AppTalkPlaces::showPlace(const os::String& name, const os::String& description, const gfx::Point& point)
{
    PlaceRecord place;
    place.name = name;
    place.description = description;
    place.text = description;
    place.position = point;
    place.firstPoint = point;
    place.typeCode = places::PositionPage::noType;
    places::showObjectProperties({place}, point, 0, nullptr);
}

AppTalks::AppTalks(Application& application, friends::FriendsService* service)
    : m_application(application)
    , m_later(application)
    , m_places(application)
{
    m_manager = os::OwnedPtr<talks::TalkManager>(new talks::TalkManager(&m_folders, service, this));
    talks::TalkManager::setCurrent(m_manager.get());
}

AppTalks::~AppTalks()
{
    if (talks::TalkManager::current() == m_manager.get())
        talks::TalkManager::setCurrent(nullptr);
    // Saves the talks file.
    m_closing = true;
    m_manager.reset();
    m_later.cancelAll();
}

void AppTalks::postMessage(int32_t id)
{
    m_application.postMessage(id, 0);
}

void AppTalks::fireSmsVoiceEvent(bool friendsSource)
{
    // The sound goes before the online services at shut-down: asked for each time.
    AppSound* sound = m_application.sound();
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

void AppTalks::openTalk(uintptr_t payload)
{
    // The value names a talk only when it is one the manager holds.
    for (uint32_t i = 0; i < m_manager->talkCount(); ++i) {
        talks::Talk* talk = m_manager->talkAt(i);
        if (reinterpret_cast<uintptr_t>(talk) == payload) {
            talks::TalkDialog::openForTalk(talk);
            return;
        }
    }
}
