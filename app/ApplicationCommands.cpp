/*
 * Carries out the commands that several screens share: track recording, GPS and the
 * keyboard-driven position, power options, the questions about online services, and going to a
 * named waypoint. The toggles work out the new state from a stored setting or from the GPS hub,
 * then drive the recorder, switch or hub to match and refresh the map screen where needed. Turning
 * GPS on or off goes through the switch owned by the GPS chain, so that chain must exist first.
 */
#include "app/Application.h"
#include "app/OnlineServices.h"
#include "app/GpsChain.h"
#include "services/friends/FriendsService.h"

#include "gps/GpsHub.h"
#include "gps/GpsSwitch.h"
#include "gps/KeyboardSimulation.h"
#include "screens/map/MapScreen.h"

#include "app/PowerOptions.h"
#include "ui/settings/Settings.h"
#include "exchange/TrackRecorder.h"
#include "exchange/WaypointStore.h"
#include "os/sys/PowerManager.h"
#include "os/text/Translator.h"
#include "ui/MessageBox.h"

void Application::toggleTrackRecording()
{
    Settings& settings = Settings::instance();
    MapScreen* mapScreen = m_mapScreen;
    bool demo = mapScreen && mapScreen->isRouteDemoRunning();
    // A running route demo forces recording off whatever the setting was: with RecordTrack false
    // and a demo running, the toggle still stores false and stops the recorder.
    bool on = !settings.RecordTrack.get() && !demo;
    settings.RecordTrack.set(on);
    TrackRecorder& recorder = TrackRecorder::instance();
    if (on) {
        recorder.start();
        recorder.enable();
    } else {
        recorder.stop();
        recorder.disable();
    }
    MapScreen::refreshIfExists();
}

void Application::toggleGps(bool remember)
{
    // The target state is taken once, before anything switches. ScanCOMPorts therefore stores what
    // was asked for, even if no source starts.
    const bool on = !GpsHub::instance().isRunning();
    if (remember)
        Settings::instance().ScanCOMPorts.set(on);
    if (on) {
        turnGpsOn();
        MapScreen::refreshIfExists();
    } else {
        turnGpsOff();
    }
}

void Application::turnGpsOn()
{
    m_gps->gpsSwitch().turnGpsOn();
}

void Application::turnGpsOff()
{
    m_gps->gpsSwitch().turnGpsOff();
}

bool Application::toggleKeyboardSimulation()
{
    if (!m_gps)
        return false;
    GpsSource* source = m_gps->keyboardSimulation().source();
    // A source runs while it holds the hub that started it.
    const bool wasRunning = source->hub() != nullptr;
    // wasRunning has to be read before this call, which stops whichever source the hub runs; read
    // afterwards, a running simulation would look stopped and be started again.
    turnGpsOff();
    if (!wasRunning)
        GpsHub::instance().start(source);
    MapScreen::refreshIfExists();
    // Asks the source again instead of returning !wasRunning, so a start that did not take hold
    // gives false.
    return source->hub() != nullptr;
}

bool Application::isGpsRunning() const
{
    return GpsHub::instance().isRunning();
}

void Application::applyPowerOptions()
{
    Settings& settings = Settings::instance();
    os::PowerManager* power = os::PowerManager::instance();
    // The host keeps the second value.
    power->setKeepAwake(settings.KeepPowerOn.get() ? 1 : 0);
    power->setKeepAwake(settings.KeepBackLightOn.get() ? 1 : 0);
    if (m_powerOptions)
        m_powerOptions->stopGpsOnSuspend = false;
}

void Application::promptOnlineServices()
{
    // Not over the exit question or on the way out: its box would open inside the question's
    // loop. The questions stay unasked for the next start.
    if (isLeaving())
        return;
    Settings& settings = Settings::instance();
    // The splash comes back only when the questions interrupted it: after the first map
    // frame it is gone for good.
    const bool splashShown = isPopupShown();
    // This flag records that the question has been dealt with. It is set before asking, so a "no"
    // is not asked again, and it is set without a question when either jams setting is already on.
    if (!settings.EnableKestrunJams.get()) {
        requestRedraw(true);
        settings.EnableKestrunJams.set(true);
        if (!settings.ShowJams.get() && !settings.UseJams.get() && askYesNo(u"Turn on Kestrun.Jams?")) {
            settings.ShowJams.set(true);
            settings.UseJams.set(true);
        }
    }
    if (!settings.EnableKestrunFriends.get()) {
        requestRedraw(true);
        settings.EnableKestrunFriends.set(true);
        if (!settings.FriendsServiceEnabled.get() && askYesNo(u"Turn on Kestrun.Friends?"))
            settings.FriendsServiceEnabled.set(true);
        if (splashShown)
            restoreSplash();
    }
    // Runs on each call that gets this far, not just after a "yes", so a service enabled earlier
    // is turned on too.
    if (settings.FriendsServiceEnabled.get()) {
        if (friends::FriendsService* service = m_online ? m_online->friendsServiceOnAppThread() : nullptr)
            service->turnOn();
    }
    // The road-events exchange starts here once it exists.
}

// Hidden waypoints do not count as a match. True means the message was posted; on a miss, an empty
// title suppresses the notice.
bool Application::goToNamedWaypoint(const os::String& name, const os::String& title)
{
    for (const Waypoint* waypoint = WaypointStore::instance().first(); waypoint; waypoint = waypoint->next) {
        if (waypoint->isHidden() || waypoint->name != name)
            continue;
        // The route target joins the message with the navigation session.
        postMessage(goToMessage, 0);
        return true;
    }
    if (!title.isEmpty())
        ::showNotice(u"To use a function '%ls', create a waypoint with a name '%ls'.", title, name);
    return false;
}

bool Application::goHome()
{
    os::Translator& translator = os::Translator::instance();
    // The name searched for is the translated one, so a waypoint named under another interface
    // language is not found.
    return goToNamedWaypoint(translator.translate(u"Home"), translator.translate(u"Go home"));
}

bool Application::goToWork()
{
    os::Translator& translator = os::Translator::instance();
    return goToNamedWaypoint(translator.translate(u"Work"), translator.translate(u"Go to work"));
}

void Application::clearAddressSearchItems(const os::String& text)
{
    StringListSetting& items = Settings::instance().PAItemName;
    // Slot 3 always takes the text; slots 0 to 2 are emptied only when the text is empty, and
    // otherwise keep their values.
    items.set(3, text);
    if (text.isEmpty()) {
        for (uint32_t index = 0; index < 3; ++index)
            items.set(index, os::String());
    }
}
