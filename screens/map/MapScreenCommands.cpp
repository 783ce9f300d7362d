// The map screen's commands: its part of the menu commands, the quick menus of its
// buttons, the context commands on the marker's point and the closing of the cursor actions.

#include "screens/map/MapScreen.h"
#include "os/sys/AppMessage.h"
#include "screens/map/MapCommand.h"
#include "gps/NightMode.h"

#include "os/text/Translator.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapCommandTable.h"
#include "screens/map/MapMenus.h"
#include "skin/SkinStyle.h"
#include "ui/Application.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"

namespace {

using Page = MapCommandServices::Page;
using Update = MapCommandServices::Update;

// The English literal is the lookup key into the translation catalogue, so rewording a title or
// question here also changes the key its translations have to be stored under.
os::String quickMenuText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

// Works in four steps: the rule check, the page's own part, the switch for what the map screen
// adds, and a refresh. The close flag is only handed on to the page's part; a refused command
// leaves it as the caller set it.
void MapScreen::onMenuCommand(uint16_t command, uint8_t& close)
{
    // Every route to a command (a menu entry, a bound key, a script line) comes here: one
    // whose rule says no now does nothing, as its entry shows it disabled.
    if (!commandtable::isEnabled(command, commandContext())) {
        refresh();
        return;
    }
    // Runs before the switch, so the cases below see whatever state the page's part left behind,
    // while the rule above was judged on the state before it.
    MapPage::onMenuCommand(command, close);
    MapCommandServices& service = services();
    Settings& settings = m_context.settings;
    switch (command) {
    case Command::StopGuidance:
        if (autoGps) {
            if (!service.gpsRunning())
                service.toggleGps(true);
            autoGps = 0;
        }
        break;
    case Command::NorthUp:
        // Orientation 0 is north up and 1 is track up, the same numbering fillViewMenu relies on
        // when it reads the MapOrientation setting.
        m_motion.setMapOrientation(0, true);
        break;
    case Command::TrackUp:
        m_motion.setMapOrientation(1, true);
        break;
    case Command::PlainView:
        m_motion.setMapView(0);
        break;
    case Command::PanoramicView:
        m_motion.setMapView(1);
        break;
    case Command::ToggleJams:
        service.toggleJams();
        break;
    case Command::ToggleSound:
        service.toggleMute();
        break;
    case Command::SoundSettings:
        service.open(Page::SoundSettings, nullptr);
        break;
    case Command::JamsSettings:
        service.open(Page::JamsSettings, nullptr);
        break;
    case Command::UpdateJamsNow:
        // Without a jams layer there is nothing to update, and the command ends in the plain
        // refresh.
        if (service.jamsLayerExists())
            service.updateJamsNow();
        break;
    case Command::JamsInformation:
        // The information is asked for through an application message, not opened from here; with
        // no application instance the request is dropped.
        if (os::Application* application = os::Application::instance())
            application->postMessage(os::AppMessage::jamsInformationMessage, 0);
        break;
    case Command::GpsSettings:
        service.open(Page::GpsSettings, nullptr);
        break;
    case Command::ToggleGps:
        service.toggleGps(true);
        break;
    case Command::ClockFormat:
        // Flips the stored setting itself; fillClockMenu reads the same setting to choose the face
        // of its entry.
        settings.ClockFormat24H.set(!settings.ClockFormat24H.get());
        break;
    case Command::UpdateAll:
        service.update(Update::UpdateAllProducts);
        break;
    case Command::AllProducts:
        if (service.offersPage(Page::AllProducts))
            service.open(Page::AllProducts, nullptr);
        break;
    case Command::MyProducts:
        if (service.offersPage(Page::MyProducts))
            service.open(Page::MyProducts, nullptr);
        break;
    case Command::ProductUpdates:
        if (service.offersPage(Page::ProductUpdates))
            service.open(Page::ProductUpdates, nullptr);
        break;
    case Command::InstallUpdate:
        // Installing hands the downloaded files to the controllers; nothing is run here.
        if (service.hasMapUpdate())
            service.update(Update::InstallMaps);
        // Tested independently of the maps: when both updates are waiting, one command hands over
        // the maps first and then the program.
        if (service.hasProgramUpdate())
            service.update(Update::InstallProgram);
        break;
    case Command::PauseDownload:
        // Pause, and likewise resume and cancel below, goes to the program and the map download
        // alike without asking which one is active. The ProgramUpdate commands further down
        // address the program alone.
        service.update(Update::PauseProgram);
        service.update(Update::PauseMaps);
        break;
    case Command::ResumeDownload:
        service.update(Update::ResumeProgram);
        service.update(Update::ResumeMaps);
        break;
    case Command::CancelDownload:
        // Answering no leaves both downloads as they are; only the refresh follows.
        if (service.askYesNo(quickMenuText(u"Do you really want to cancel download?"))) {
            service.update(Update::CancelProgram);
            service.update(Update::CancelMaps);
        }
        break;
    case Command::DownloadDetails:
        if (service.hasProgramUpdate())
            service.open(Page::ApplicationUpdateDialog, nullptr);
        // Not an alternative to the dialog above: with a program update present and the maps busy,
        // both pages are opened, the program's first.
        if (service.mapUpdateBusy())
            service.open(Page::DownloadProgress, nullptr);
        break;
    case Command::PauseProgramUpdate:
        service.update(Update::PauseProgram);
        break;
    case Command::ResumeProgramUpdate:
        service.update(Update::ResumeProgram);
        break;
    case Command::InstallProgramUpdate:
        service.update(Update::InstallProgram);
        break;
    case Command::CancelProgramUpdate:
        service.update(Update::CancelProgram);
        break;
    case Command::ProgramUpdateDetails:
        service.open(Page::ApplicationUpdateDialog, nullptr);
        break;
    case Command::CheckProgramUpdate:
        // The previous answer is reset before the check, so that the check does not start from an
        // old one; the dialog opens only when the check reports true.
        service.update(Update::ResetUpdateInternetAnswer);
        if (service.checkProgramUpdateNow())
            service.open(Page::ApplicationUpdateDialog, nullptr);
        break;
    case Command::ToggleFriends: {
        // The new state is worked out once and given to both the setting and the service, which
        // keeps the two in step. The friends menu takes the face of its switch from the setting.
        const bool on = !settings.FriendsServiceEnabled.get();
        settings.FriendsServiceEnabled.set(on);
        service.setFriendsService(on);
        break;
    }
    case Command::FindFriendByLogin:
        service.open(Page::FindFriend, nullptr);
        break;
    case Command::FriendshipRequests:
        service.open(Page::FriendshipRequests, nullptr);
        break;
    case Command::FriendsList:
        service.open(Page::FriendsList, nullptr);
        break;
    case Command::FriendsSettings:
        service.open(Page::FriendsSettings, nullptr);
        break;
    case Command::TalkList:
        service.open(Page::TalkList, nullptr);
        break;
    // Commands without a case here get only the page's part above and the refresh below.
    default:
        break;
    }
    // Each case leaves by break and not by return, so that every accepted command reaches this
    // refresh. A new case should do the same.
    refresh();
}

// Quick menus.

void MapScreen::runQuickMenu(const os::Char* title, void (MapScreen::*fill)(ui::PopupMenu&))
{
    // The menu is a local object, destroyed when this function ends, so runMenu must have finished
    // with it by the time it returns. The items are filled in beforehand and show the state at the
    // moment of opening.
    ui::PopupMenu menu(*this, quickMenuText(title), 0, true);
    (this->*fill)(menu);
    runMenu(menu);
}

int32_t MapScreen::nextNightMode(int32_t applied, int32_t previous, bool dayVariantShown)
{
    // NightModeSwitch takes the opposite flag, hence the negation.
    return NightModeSwitch::nextNightMode(applied, previous, !dayVariantShown);
}

// Built anew from the live state at each call. The menus and onMenuCommand both use it, so an
// entry's disabled look and the refusal of the same command from a key or script follow the same
// rules.
commandtable::Context MapScreen::commandContext()
{
    const MapView& live = *m_motion.m_liveView;
    // The last value tells whether the view may be tilted at all: false on the globe, even if
    // tiltAllowed would say yes.
    return commandtable::Context{services(), m_routeDemoRunning, !live.isGlobe() && live.tiltAllowed()};
}

void MapScreen::fillViewMenu(ui::PopupMenu& menu)
{
    using commandtable::addPopupItem;
    const commandtable::Context context = commandContext();
    const int32_t orientation = m_context.settings.MapOrientation.get();
    const bool handTurned = m_motion.m_handTurned;
    // Offers the orientation that is not in effect, where a turn by hand counts as having left the
    // set one. Setting 0 (north up) offers track up, but north up once turned by hand; setting 1
    // offers north up, but track up once turned by hand.
    const bool offerTrackUp = (orientation != 0 && handTurned) || (orientation == 0 && !handTurned);
    addPopupItem(menu, offerTrackUp ? Command::TrackUp : Command::NorthUp, context);
    // A tilt of 90 is the plain view from straight above, so at 90 the panoramic view is offered,
    // and at any other tilt, say 45, the plain one.
    addPopupItem(menu, m_motion.m_liveView->tilt != 90 ? Command::PlainView : Command::PanoramicView, context);
    MapCommandServices& service = services();
    // A variant other than 0 counts as the day skin. The answers 1, 2 and 3 stand for day, night
    // and automatic; 0 adds no entry.
    switch (nextNightMode(service.nightMode(), service.previousNightMode(), SkinStyle::currentVariant() != 0)) {
    case 1:
        addPopupItem(menu, Command::DaySkin, context);
        break;
    case 2:
        addPopupItem(menu, Command::NightSkin, context);
        break;
    case 3:
        addPopupItem(menu, Command::AutoSkin, context);
        break;
    default:
        break;
    }
}

// The switches' faces: 0 turns on, 1 turns off.
void MapScreen::fillSoundMenu(ui::PopupMenu& menu)
{
    const commandtable::Context context = commandContext();
    commandtable::addPopupItem(menu, Command::ToggleSound, context, services().isMuted() ? 0 : 1);
    commandtable::addPopupItem(menu, Command::SoundSettings, context);
}

void MapScreen::fillClockMenu(ui::PopupMenu& menu)
{
    commandtable::addPopupItem(menu, Command::ClockFormat, commandContext(),
                               m_context.settings.ClockFormat24H.get() ? 1 : 0);
}

void MapScreen::fillJamsMenu(ui::PopupMenu& menu)
{
    const commandtable::Context context = commandContext();
    // Whether the jams are on is read off the rule for JamsInformation. Changing that rule in the
    // command table therefore also changes which face the ToggleJams entry shows.
    const bool on = commandtable::isEnabled(Command::JamsInformation, context);
    commandtable::addPopupItem(menu, Command::UpdateJamsNow, context);
    commandtable::addPopupItem(menu, Command::ToggleJams, context, on ? 1 : 0);
    commandtable::addPopupItem(menu, Command::JamsSettings, context);
    commandtable::addPopupItem(menu, Command::JamsInformation, context);
}

void MapScreen::fillFriendsMenu(ui::PopupMenu& menu)
{
    const commandtable::Context context = commandContext();
    commandtable::addPopupItem(menu, Command::ToggleFriends, context,
                               m_context.settings.FriendsServiceEnabled.get() ? 1 : 0);
    commandtable::addPopupItem(menu, Command::FriendsList, context);
    commandtable::addPopupItem(menu, Command::FindFriendByLogin, context);
    // The count goes through the catalogue's format, so the caption is made here.
    const uint32_t requests = services().pendingFriendRequests();
    // With 3 requests the English caption reads "Friendship requests (3)"; with none the bare text
    // is used, a separate catalogue entry. A translation of the first must keep its %d, and the
    // cast matches the argument to it.
    os::String caption = requests ? os::String::format(quickMenuText(u"Friendship requests (%d)").c_str(), int32_t(requests))
                                  : quickMenuText(u"Friendship requests");
    commandtable::addPopupItemText(menu, Command::FriendshipRequests, caption, context);
    commandtable::addPopupItem(menu, Command::FriendsSettings, context);
}

void MapScreen::fillGpsMenu(ui::PopupMenu& menu)
{
    const commandtable::Context context = commandContext();
    commandtable::addPopupItem(menu, Command::ToggleGps, context, services().gpsRunning() ? 1 : 0);
    commandtable::addPopupItem(menu, Command::SatellitesPage, context);
    commandtable::addPopupItem(menu, Command::GpsSettings, context);
}

void MapScreen::fillUpdateMenu(ui::PopupMenu& menu, int32_t state)
{
    // The product lists are offered disabled where the program has no market.
    const commandtable::Context context = commandContext();
    // Adds the entries in the order listed, all judged against the one context taken above.
    auto add = [&](std::initializer_list<Command::Id> commands) {
        for (Command::Id command : commands)
            commandtable::addPopupItem(menu, command, context);
    };
    // With auto the braces make a std::initializer_list whose elements live as long as this
    // variable, so it can be passed to add in more than one case below.
    const auto market = {Command::AllProducts, Command::MyProducts, Command::ProductUpdates};
    // States 1 and 2 differ only in offering pause or resume, and state 4 offers neither. A number
    // outside 0 to 5 leaves the menu empty.
    switch (state) {
    case 0:
        add(market);
        break;
    case 1:
        add({Command::PauseDownload, Command::CancelDownload, Command::DownloadDetails});
        break;
    case 2:
        add({Command::ResumeDownload, Command::CancelDownload, Command::DownloadDetails});
        break;
    case 3:
        add({Command::InstallUpdate});
        break;
    case 4:
        add({Command::CancelDownload, Command::DownloadDetails});
        break;
    case 5:
        add({Command::UpdateAll});
        add(market);
        break;
    default:
        break;
    }
}

void MapScreen::showViewMenu()
{
    runQuickMenu(u"Compass", &MapScreen::fillViewMenu);
}

void MapScreen::showSoundMenu()
{
    runQuickMenu(u"Sound", &MapScreen::fillSoundMenu);
}

void MapScreen::showClockMenu()
{
    runQuickMenu(u"Clock format", &MapScreen::fillClockMenu);
}

void MapScreen::showJamsMenu()
{
    runQuickMenu(u"Traffic jams", &MapScreen::fillJamsMenu);
}

void MapScreen::showFriendsMenu()
{
    runQuickMenu(u"Select action", &MapScreen::fillFriendsMenu);
}

void MapScreen::showGpsMenu()
{
    runQuickMenu(u"Satellites", &MapScreen::fillGpsMenu);
}

void MapScreen::showUpdateMenu(int32_t state)
{
    // States 0 and 5 are the ones whose menus list the products; without the maps-folder atlas
    // they open no menu. The other states concern an update already under way and open regardless.
    if ((state == 0 || state == 5) && !services().isMapsFolderAtlas())
        return;
    // Built by hand because fillUpdateMenu also needs the state, which the member pointer of
    // runQuickMenu cannot carry.
    ui::PopupMenu menu(*this, quickMenuText(u"My Kestrun"), 0, true);
    fillUpdateMenu(menu, state);
    runMenu(menu);
}

// Drops the balloon, the marker and the picked objects together. Anyone who still needs the
// marker's point has to copy it before calling this, as useMarkerPoint and the waypoint command
// do.
void MapScreen::closeCursorActions()
{
    m_balloons.closeBalloon();
    m_marker.setHidden(true);
    m_marker.clearPicked();
    refresh();
    // The cursor actions are gone, so their hide timer must not fire later.
    stopTimer(m_contextActionsTimer);
}

// Context commands.

bool MapScreen::executeContextCommand(int32_t command)
{
    // Command 10 is another number for 14 and is mapped first, so both meet the same check. With
    // the marker hidden only 21 and 22 pass, as they need no point: 10 then becomes 14 and is
    // refused, while 21 still opens the find menu.
    const int32_t c = contextCommandId(command);
    if (!isContextCommandAllowed(c, m_marker.isHidden()))
        return false;
    MapCommandServices& service = services();
    switch (c) {
    case 14:
        service.open(Page::PointPage, nullptr);
        return true;
    case 20:
        service.open(Page::ObjectProperties, nullptr);
        return true;
    case 21:
        closeCursorActions();
        backToFindMenu = 0;
        openFindMenu();
        return true;
    case 22:
        closeCursorActions();
        openMainMenu();
        return true;
    case 15:
        return useMarkerAsStart();
    case 16:
        useMarkerPoint(MapCommandServices::RoutePoint::Insert);
        return true;
    case 17:
        useMarkerPoint(MapCommandServices::RoutePoint::Append);
        return true;
    case 18:
        bringToFront();
        // Clears the browsing state before the route is set, as the close key does when it returns
        // to following.
        m_motion.setBrowseFlag(false);
        useMarkerPoint(MapCommandServices::RoutePoint::GoTo);
        return true;
    case 19: {
        // Copied before closeCursorActions. The waypoint takes its place from the marker but its
        // altitude from the position fix.
        const gfx::Point point = m_marker.point();
        service.createWaypointAt(point.x, point.y, service.fixAltitude());
        // The view has not moved, and a paint of an unchanged view would copy the last frame,
        // without the new waypoint.
        invalidateMap();
        closeCursorActions();
        return true;
    }
    default:
        return true;
    }
}

// The common path of start, insert, append and go to: the map comes to the front, the point is
// taken, the cursor actions close, and only then do the services receive the point with its use.
void MapScreen::useMarkerPoint(MapCommandServices::RoutePoint use)
{
    bringToFront();
    // The point is copied before the cursor actions close and drop the marker's point.
    const route::RoadPosition point = m_marker.routePoint(markerContext());
    closeCursorActions();
    services().useRoutePoint(use, point);
}

// A start point chosen by hand competes with a running demo or GPS, so the user is asked to stop
// it first. Declining leaves the start unchanged; the answer is then true for the demo and false
// for the GPS.
bool MapScreen::useMarkerAsStart()
{
    MapCommandServices& service = services();
    if (m_routeDemoRunning) {
        if (!service.askYesNo(quickMenuText(u"Stop route demo?")))
            return true;
        const bool wasRunning = m_routeDemoRunning;
        stopRouteDemo();
        // If the demo had switched the GPS, it is switched back here, and clearing the flag keeps
        // that from being done twice.
        if (wasRunning && m_gpsSwitchedByDemo) {
            m_gpsSwitchedByDemo = false;
            service.toggleGps(true);
        }
        refresh();
    } else if (service.gpsRunning()) {
        if (!service.askYesNo(quickMenuText(u"Turn off GPS?")))
            return false;
        // gpsRunning has just answered true, so this toggle turns the GPS off.
        service.toggleGps(true);
        gpsOffForStart = 1;
    }
    useMarkerPoint(MapCommandServices::RoutePoint::Start);
    // Comes after the start has been set, so that an active route is recalculated from the new
    // point. Without a route only the map needs a new frame.
    if (service.hasActiveRoute())
        service.recalculateFromStart();
    else
        invalidateMap();
    return true;
}

// Does nothing while no map screen exists, so callers need not check first.
void MapScreen::onMapMovedIfExists()
{
    if (MapScreen* screen = current())
        screen->motion().onMapMovedByUser();
}

void MapMotion::scrollBy(int32_t dx, int32_t dy)
{
    const gfx::Point from = m_liveView->centerPixel();
    // The scroll is expressed as a pan that begins at the centre pixel. With the centre at (400,
    // 300), dx 10 and dy -5, it runs to (390, 305): a positive dx gives a target to the left of
    // the centre.
    panByPixels(from, gfx::Point{from.x - dx, from.y - dy});
    // A scroll counts as a move by the user, just like a drag.
    onMapMovedByUser();
}

// Works in two stages: while a marker or balloon is showing, the key only clears those, and the
// next press makes the map follow again. Both answer true, so the key is always taken here.
bool MapScreen::onCloseKey()
{
    if (!m_marker.isHidden() || balloon()) {
        hideBalloon();
        closeCursorActions();
        requestRedraw(false);
        return true;
    }
    resumeFollowing();
    m_motion.setBrowseFlag(false);
    return true;
}
