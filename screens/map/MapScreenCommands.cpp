// The map screen's commands: its part of the menu commands, the quick menus of its
// buttons, the context commands on the marker's point and the closing of the cursor actions.

#include "screens/map/MapScreen.h"
#include "screens/map/MapCommand.h"
#include "gps/NightMode.h"

#include "os/text/Translator.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapMenus.h"
#include "skin/SkinStyle.h"
#include "ui/Application.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"

namespace {

using mapmenus::addPopupItem;
using Page = MapCommandServices::Page;
using Update = MapCommandServices::Update;

// Message that makes the jams button show the layer's texts.
constexpr int32_t jamsInformationMessage = 32;

os::String quickMenuText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

void MapScreen::onMenuCommand(uint16_t command, uint8_t& close)
{
    MapPage::onMenuCommand(command, close);
    MapCommandServices& service = services();
    Settings& settings = Settings::instance();
    switch (command) {
    case Command::StopGuidance:
        if (autoGps) {
            if (!service.gpsRunning())
                service.toggleGps(true);
            autoGps = 0;
        }
        break;
    case Command::NorthUp:
        setMapOrientation(0, true);
        break;
    case Command::TrackUp:
        setMapOrientation(1, true);
        break;
    case Command::PlainView:
        setMapView(0);
        break;
    case Command::PanoramicView:
        setMapView(1);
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
        if (service.jamsLayerExists())
            service.updateJamsNow();
        break;
    case Command::JamsInformation:
        if (os::Application* application = os::Application::instance())
            application->postMessage(jamsInformationMessage, 0);
        break;
    case Command::GpsSettings:
        service.open(Page::GpsSettings, nullptr);
        break;
    case Command::ToggleGps:
        service.toggleGps(true);
        break;
    case Command::ClockFormat:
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
        if (service.hasProgramUpdate())
            service.update(Update::InstallProgram);
        break;
    case Command::PauseDownload:
        service.update(Update::PauseProgram);
        service.update(Update::PauseMaps);
        break;
    case Command::ResumeDownload:
        service.update(Update::ResumeProgram);
        service.update(Update::ResumeMaps);
        break;
    case Command::CancelDownload:
        if (service.askYesNo(quickMenuText(u"Do you really want to cancel download?"))) {
            service.update(Update::CancelProgram);
            service.update(Update::CancelMaps);
        }
        break;
    case Command::DownloadDetails:
        if (service.hasProgramUpdate())
            service.open(Page::ApplicationUpdateDialog, nullptr);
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
        service.update(Update::ResetUpdateInternetAnswer);
        if (service.checkProgramUpdateNow())
            service.open(Page::ApplicationUpdateDialog, nullptr);
        break;
    case Command::ToggleFriends: {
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
    default:
        break;
    }
    refresh();
}

// Quick menus.

void MapScreen::runQuickMenu(const os::Char* title, void (MapScreen::*fill)(ui::PopupMenu&))
{
    ui::PopupMenu menu(*this, quickMenuText(title), 0, true);
    (this->*fill)(menu);
    runMenu(menu);
}

int32_t MapScreen::nextNightMode(int32_t applied, int32_t previous, bool dayVariantShown)
{
    return NightModeSwitch::nextNightMode(applied, previous, !dayVariantShown);
}

void MapScreen::fillViewMenu(ui::PopupMenu& menu)
{
    const int32_t orientation = Settings::instance().MapOrientation.get();
    if ((orientation != 0 && m_handTurned) || (orientation == 0 && !m_handTurned))
        addPopupItem(menu, u"Track Up", u"sm_route_up.png", u"sm_route_up_p.png", nullptr, Command::TrackUp, false);
    else
        addPopupItem(menu, u"North Up", u"sm_north_up.png", u"sm_north_up_p.png", nullptr, Command::NorthUp, false);
    if (m_liveView->tilt != 90)
        addPopupItem(menu, u"Plain view (2D)", u"sm_2d_view.png", u"sm_2d_view_p.png", nullptr, Command::PlainView,
                     false);
    else
        addPopupItem(menu, u"Panoramic view (3D)", u"sm_3d_view.png", u"sm_3d_view_p.png", u"sm_3d_view_d.png",
                     Command::PanoramicView, m_liveView->isGlobe() || !m_liveView->tiltAllowed());
    MapCommandServices& service = services();
    switch (nextNightMode(service.nightMode(), service.previousNightMode(), SkinStyle::currentVariant() != 0)) {
    case 1:
        addPopupItem(menu, u"Day skin", u"sm_mode_day.png", u"sm_mode_day_p.png", nullptr, Command::DaySkin, false);
        break;
    case 2:
        addPopupItem(menu, u"Night skin", u"sm_mode_night.png", u"sm_mode_night_p.png", nullptr, Command::NightSkin,
                     false);
        break;
    case 3:
        addPopupItem(menu, u"Auto", u"sm_mode_auto.png", u"sm_mode_auto_p.png", nullptr, Command::AutoSkin, false);
        break;
    default:
        break;
    }
}

void MapScreen::fillSoundMenu(ui::PopupMenu& menu)
{
    if (services().isMuted())
        addPopupItem(menu, u"Sound on", u"pm_sound_on.png", u"pm_sound_on_p.png", nullptr, Command::ToggleSound, false);
    else
        addPopupItem(menu, u"Sound off", u"pm_sound_off.png", u"pm_sound_off_p.png", nullptr, Command::ToggleSound,
                     false);
    addPopupItem(menu, u"Settings", u"pm_sound_options.png", u"pm_sound_options_p.png", nullptr,
                 Command::SoundSettings, false);
}

void MapScreen::fillClockMenu(ui::PopupMenu& menu)
{
    addPopupItem(menu, Settings::instance().ClockFormat24H.get() ? u"12 hour format" : u"24 hour format",
                 u"pm_clock_format.png", u"pm_clock_format_p.png", nullptr, Command::ClockFormat, false);
}

void MapScreen::fillJamsMenu(ui::PopupMenu& menu)
{
    MapCommandServices& service = services();
    const bool on = service.jamsLayerExists() && service.jamsLayerOn();
    addPopupItem(menu, u"Update now", u"pm_reload_jam.png", u"pm_reload_jam_p.png", u"pm_reload_jam_d.png",
                 Command::UpdateJamsNow, !on);
    if (on)
        addPopupItem(menu, u"Turn off", u"sm_jam_off.png", u"sm_jam_off_p.png", nullptr, Command::ToggleJams, false);
    else
        addPopupItem(menu, u"Turn on", u"sm_jam_on.png", u"sm_jam_on_p.png", nullptr, Command::ToggleJams, false);
    addPopupItem(menu, u"Settings", u"pm_settings.png", u"pm_settings_p.png", nullptr, Command::JamsSettings, false);
    addPopupItem(menu, u"Information", u"pm_info.png", u"pm_info_p.png", u"pm_info_d.png", Command::JamsInformation,
                 !on);
}

void MapScreen::fillFriendsMenu(ui::PopupMenu& menu)
{
    MapCommandServices& service = services();
    const bool online = service.friendsState() == 1;
    if (Settings::instance().FriendsServiceEnabled.get())
        addPopupItem(menu, u"Turn off", u"pm_friends_off.png", u"pm_friends_off_p.png", nullptr,
                     Command::ToggleFriends, false);
    else
        addPopupItem(menu, u"Turn on", u"pm_friends_on.png", u"pm_friends_on_p.png", nullptr, Command::ToggleFriends,
                     false);
    addPopupItem(menu, u"Friends", u"pm_friends.png", u"pm_friends_p.png", u"pm_friends_d.png", Command::FriendsList,
                 !online);
    addPopupItem(menu, u"Find friends", u"pm_friends_find.png", u"pm_friends_find_p.png", u"pm_friends_find_d.png",
                 Command::FindFriendByLogin, !online);
    // The count goes through the catalogue's format, so the caption is made here.
    const uint32_t requests = service.pendingFriendRequests();
    os::String caption = requests ? os::String::format(quickMenuText(u"Friendship requests (%d)").c_str(), int32_t(requests))
                                  : quickMenuText(u"Friendship requests");
    mapmenus::addPopupItemText(menu, caption, u"pm_friends_request.png", u"pm_friends_request_p.png",
                               u"pm_friends_request_d.png", Command::FriendshipRequests, !online);
    addPopupItem(menu, u"Settings", u"pm_friends_settings.png", u"pm_friends_settings_p.png",
                 u"pm_friends_settings_d.png", Command::FriendsSettings, false);
}

void MapScreen::fillGpsMenu(ui::PopupMenu& menu)
{
    if (services().gpsRunning())
        addPopupItem(menu, u"GPS off", u"pm_satellites_off.png", u"pm_satellites_off_p.png", nullptr,
                     Command::ToggleGps, false);
    else
        addPopupItem(menu, u"GPS on", u"pm_satellites_on.png", u"pm_satellites_on_p.png", nullptr, Command::ToggleGps,
                     false);
    addPopupItem(menu, u"Satellites", u"pm_satellites_page.png", u"pm_satellites_page_p.png", nullptr,
                 Command::SatellitesPage, false);
    addPopupItem(menu, u"Settings", u"pm_gps_settings.png", u"pm_gps_settings_p.png", nullptr, Command::GpsSettings,
                 false);
}

void MapScreen::fillUpdateMenu(ui::PopupMenu& menu, int32_t state)
{
    // The product lists are offered disabled where the program has no market.
    MapCommandServices& service = services();
    auto market = [&] {
        addPopupItem(menu, u"All products", u"pm_market_map.png", u"pm_market_map_p.png", nullptr, Command::AllProducts,
                     !service.offersPage(Page::AllProducts));
        addPopupItem(menu, u"My products", u"pm_market_my_prod.png", u"pm_market_my_prod_p.png", nullptr,
                     Command::MyProducts,
                     !service.offersPage(Page::MyProducts));
        addPopupItem(menu, u"Updates", u"pm_market_updates.png", u"pm_market_updates_p.png", nullptr,
                     Command::ProductUpdates,
                     !service.offersPage(Page::ProductUpdates));
    };
    auto cancelAndDetails = [&] {
        addPopupItem(menu, u"Cancel download", u"pm_kestrun_update_cancel.png", u"pm_kestrun_update_cancel_p.png",
                     nullptr, Command::CancelDownload, false);
        addPopupItem(menu, u"Details", u"pm_kestrun_update_details.png", u"pm_kestrun_update_details_p.png", nullptr,
                     Command::DownloadDetails, false);
    };
    switch (state) {
    case 0:
        market();
        break;
    case 1:
        addPopupItem(menu, u"Pause", u"pm_kestrun_update_pause.png", u"pm_kestrun_update_pause_p.png", nullptr,
                     Command::PauseDownload,
                     false);
        cancelAndDetails();
        break;
    case 2:
        addPopupItem(menu, u"Resume", u"pm_kestrun_update_resume.png", u"pm_kestrun_update_resume_p.png", nullptr,
                     Command::ResumeDownload, false);
        cancelAndDetails();
        break;
    case 3:
        addPopupItem(menu, u"Install", u"pm_kestrun_update_install.png", u"pm_kestrun_update_install_p.png", nullptr,
                     Command::InstallUpdate, false);
        break;
    case 4:
        cancelAndDetails();
        break;
    case 5:
        addPopupItem(menu, u"Update all", u"np_update_now.png", u"np_update_now_p.png", nullptr, Command::UpdateAll,
                     false);
        market();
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
    if ((state == 0 || state == 5) && !services().isMapsFolderAtlas())
        return;
    ui::PopupMenu menu(*this, quickMenuText(u"My Kestrun"), 0, true);
    fillUpdateMenu(menu, state);
    runMenu(menu);
}

void MapScreen::closeCursorActions()
{
    m_balloons.closeBalloon();
    m_marker.setHidden(true);
    m_marker.clearPicked();
    refresh();
    stopTimer(m_contextActionsTimer);
}

// Context commands.

bool MapScreen::executeContextCommand(int32_t command)
{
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
        setBrowseFlag(false);
        useMarkerPoint(MapCommandServices::RoutePoint::GoTo);
        return true;
    case 19: {
        const gfx::Point point = m_marker.point();
        service.createWaypointAt(point.x, point.y, service.fixAltitude());
        invalidateMap();
        closeCursorActions();
        return true;
    }
    default:
        return true;
    }
}

void MapScreen::useMarkerPoint(MapCommandServices::RoutePoint use)
{
    bringToFront();
    // The point is copied before the cursor actions close and drop the marker's point.
    const route::RoadPosition point = m_marker.routePoint(markerContext());
    closeCursorActions();
    services().useRoutePoint(use, point);
}

bool MapScreen::useMarkerAsStart()
{
    MapCommandServices& service = services();
    if (m_routeDemoRunning) {
        if (!service.askYesNo(quickMenuText(u"Stop route demo?")))
            return true;
        const bool wasRunning = m_routeDemoRunning;
        stopRouteDemo();
        if (wasRunning && m_gpsSwitchedByDemo) {
            m_gpsSwitchedByDemo = false;
            service.toggleGps(true);
        }
        refresh();
    } else if (service.gpsRunning()) {
        if (!service.askYesNo(quickMenuText(u"Turn off GPS?")))
            return false;
        service.toggleGps(true);
        gpsOffForStart = 1;
    }
    useMarkerPoint(MapCommandServices::RoutePoint::Start);
    if (service.hasActiveRoute())
        service.recalculateFromStart();
    else
        invalidateMap();
    return true;
}

void MapScreen::onMapMovedIfExists()
{
    if (MapScreen* screen = current())
        screen->onMapMovedByUser();
}

void MapScreen::scrollBy(int32_t dx, int32_t dy)
{
    const gfx::Point from = m_liveView->centerPixel();
    panByPixels(from, gfx::Point{from.x - dx, from.y - dy});
    onMapMovedByUser();
}

bool MapScreen::onCloseKey()
{
    if (!m_marker.isHidden() || balloon()) {
        hideBalloon();
        closeCursorActions();
        requestRedraw(false);
        return true;
    }
    resumeFollowing();
    setBrowseFlag(false);
    return true;
}
