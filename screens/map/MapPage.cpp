/*
 * Turns the commands of the map's menus into pages, settings changes, posted messages or further
 * menus, and runs those menus modally. A choice arrives in onMenuCommand, which works through
 * services() and reports in close whether the menu should end. The main, find, settings and route
 * menus are each recorded in a field of the page while they run. When one opens, onMenuOpened
 * compares it with these fields and, led by the flags backToSettingsMenu, languageChanged and
 * backToFindMenu, opens the next one over it. The flags and the field must therefore be set before
 * runMenu.
 */
#include "screens/map/MapPage.h"
#include "screens/map/MapCommand.h"

#include "gps/GpsHub.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/ApplicationLink.h"
#include "render/view/MapView.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapMenus.h"
#include "screens/map/MapScreen.h"
#include "os/text/Translator.h"
#include "ui/Application.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"

namespace {

// Soft key codes are compared with the high byte of a command in onCommand: 18 stands for the
// commands 4608 to 4863, whatever their low byte.
constexpr uint8_t mainMenuSoftKey = 18;
constexpr uint8_t findMenuSoftKey = 156;
constexpr uint8_t cancelSoftKey = 3;
constexpr uint8_t backSoftKey = 8;

os::String captionOf(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Records the open menu in its field for the run and clears it however the run ends.
class OpenMenuScope {
public:
    OpenMenuScope(Window*& field, Window& menu)
        : m_field(field)
    {
        m_field = &menu;
    }
    ~OpenMenuScope() { m_field = nullptr; }
    // A copy would clear the field at its own end, while the menu was still running.
    OpenMenuScope(const OpenMenuScope&) = delete;
    OpenMenuScope& operator=(const OpenMenuScope&) = delete;

private:
    // A reference to the page's own pointer, so the destructor resets the field itself; the page
    // must outlive the scope.
    Window*& m_field;
};

// A menu already up (and not on its way out) is not opened a second time over itself, as a
// key or a script that sends its command again would.
bool menuIsUp(const Window* menu)
{
    return menu && !menu->isClosed();
}

void postToApplication(int32_t message)
{
    // Without an application the message is dropped.
    if (os::Application* application = os::Application::instance())
        application->postMessage(message, 0);
}

}  // namespace

MapPage::MapPage(Settings& settings, MainPageState& state, int32_t pageIndex, const os::String& title)
    : MainPage(state, pageIndex, title, false, false, false)
    , m_settings(settings)
{
}

MapPage::~MapPage() = default;

MapCommandServices& MapPage::services() const
{
    // Falls back to the shared none() object, so callers use the result without a null check.
    return state().services ? *state().services : MapCommandServices::none();
}

void MapPage::runMenu(Window& menu)
{
    if (os::Application* application = os::Application::instance())
        application->runModal(&menu);
}

void MapPage::bringMapToFront()
{
    MapScreen::bringToFront();
}

// Two results are kept apart: close tells the calling menu to end, toMap brings the map forward
// once the switch is done. Both start at 0, so a case that sets neither leaves the menu open and
// the windows as they are; an unknown command closes the menu.
void MapPage::onMenuCommand(uint16_t command, uint8_t& close)
{
    using Page = MapCommandServices::Page;
    MapCommandServices& pages = services();
    uint8_t toMap = 0;
    // The pages that decide whether the menu closes: the map comes to the front with it.
    auto decidedByPage = [&](Page page) {
        // The page writes its answer into close, which starts at 0 so that a page that writes
        // nothing keeps the menu open.
        close = 0;
        pages.open(page, &close);
        toMap = close;
    };
    close = 0;
    switch (command) {
    case demoRouteCommand:
    case stopDemoCommand:
    case restartDemoCommand:
    case nextViaPointCommand:
    case avoidCommand:
        postToApplication(command);
        close = 1;
        break;
    case Command::MapSettings:
        pages.open(Page::MapSettings, nullptr);
        break;
    case Command::NavigationSettings:
        pages.open(Page::NavigationSettings, nullptr);
        break;
    case Command::GuidanceSettings:
        // The same page as for NavigationSettings, but here the menu closes afterwards.
        pages.open(Page::NavigationSettings, nullptr);
        close = 1;
        break;
    case Command::RegionalSettings:
        // Cleared before the page opens: onMenuOpened repeats this command while the flag is set,
        // so the chain of reopened menus ends once the page returns without a change.
        languageChanged = 0;
        if (pages.open(Page::RegionalSettings, nullptr)) {
            languageChanged = 1;
            // Every open menu is rebuilt in the new language: the menus close, and the
            // main menu's opening builds them again once they have (see openMainMenu).
            if (mainMenu) {
                ui::MenuWindow::closeAll();
            } else {
                ui::MenuWindow::closeAll();
                openMainMenu();
            }
        }
        break;
    case Command::OnlineServicesSettings:
        pages.open(Page::OnlineServicesSettings, nullptr);
        break;
    case Command::InterfaceSettings:
        pages.open(Page::InterfaceSettings, nullptr);
        break;
    case Command::TrackSettings:
        pages.open(Page::TrackSettings, nullptr);
        break;
    case Command::SystemSettings:
        pages.open(Page::SystemSettings, nullptr);
        break;
    case Command::ApplicationUpdate:
        close = pages.open(Page::ApplicationUpdate, nullptr) ? 1 : 0;
        break;
    case Command::AlertsSettings:
        pages.open(Page::AlertsSettings, nullptr);
        break;
    case Command::NightSkin:
        pages.setNightMode(2);
        close = 1;
        break;
    case Command::DaySkin:
        pages.setNightMode(1);
        close = 1;
        break;
    case Command::AutoSkin:
        pages.setNightMode(3);
        close = 1;
        break;
    case Command::RoutePlan:
        pages.open(Page::RoutePage, &toMap);
        break;
    case Command::StopGuidance:
        pages.clearRoute();
        close = 1;
        break;
    case Command::RouteWidget:
    case Command::EditRoute:
        // The flag outlasts this call: a route menu opened while it is still set goes straight on
        // to the find menu. The RouteMenu command clears it first to stay on the route menu.
        backToFindMenu = 1;
        openFindMenu();
        break;
    case Command::ShowRoute:
        pages.open(Page::WholeRoute, nullptr);
        toMap = 1;
        break;
    case Command::RecalculateRoute:
        pages.recalculateRoute();
        toMap = 1;
        break;
    case Command::ImportRoute:
        toMap = pages.importRoute() ? 1 : 0;
        break;
    case Command::ExportRoute:
        toMap = pages.open(Page::ExportRoute, nullptr) ? 1 : 0;
        break;
    case Command::KeyAssignment:
        decidedByPage(Page::KeyAssignment);
        break;
    case Command::KeyAssignmentList:
        decidedByPage(Page::KeyAssignmentList);
        break;
    case Command::PoiFilter:
        decidedByPage(Page::PoiFilter);
        break;
    case Command::UserMaps:
        decidedByPage(Page::Atlases);
        break;
    case Command::FindByAddress:
        decidedByPage(Page::AddressSearch);
        break;
    case Command::NearestPlaces:
        pages.open(Page::PoiSearch, nullptr);
        break;
    case Command::FindByCoordinates: {
        const MapView& view = globalMapView();
        Settings& settings = m_settings;
        // Stored before the page opens, so that the coordinate search starts from the centre of
        // the map; latitude comes from centerY, longitude from centerX.
        settings.FindByCoordsLat.set(view.centerY);
        settings.FindByCoordsLon.set(view.centerX);
        decidedByPage(Page::CoordinateSearch);
        break;
    }
    case Command::History:
        decidedByPage(Page::History);
        break;
    case Command::Favorites:
        decidedByPage(Page::Favorites);
        break;
    case Command::Waypoints:
        decidedByPage(Page::Waypoints);
        break;
    case Command::MainMenu:
        openMainMenu();
        break;
    case Command::FindMenu:
    case Command::FindMenuAgain:
        backToFindMenu = 0;
        openFindMenu();
        break;
    case Command::Market:
        openMarket();
        break;
    case Command::SettingsMenu:
        // Only this command resets the memory; a settings menu reopened by onMenuOpened gets the
        // values as they stand.
        state().settingsMenuMemory[0] = 0;
        state().settingsMenuMemory[1] = 0;
        openSettingsMenu();
        break;
    case Command::RouteMenu:
        backToFindMenu = 0;
        openRouteMenu();
        break;
    case Command::Exit:
        pages.quit(0, 0);
        close = 1;
        toMap = 1;
        break;
    case Command::Profiles:
        pages.open(Page::Profiles, nullptr);
        break;
    case Command::OnTheMap:
        pickOnMap();
        break;
    case backToMenuCommand:
        bringMapToFront();
        // Set only around the modal run: onMenuOpened sees it and puts the settings menu over the
        // main menu, and a later main menu opens plainly again.
        backToSettingsMenu = 1;
        openMainMenu();
        backToSettingsMenu = 0;
        break;
    case showPageCommand:
        backToFindMenu = 0;
        bringMapToFront();
        break;
    case Command::MapPageCommand:
    case Command::DashboardPage:
    case Command::SatellitesPage:
    case Command::WeatherPage: {
        uint32_t returnCommand = 0;
        // A return command is given only while lastClosedPage is 0: back to the menus if the main
        // menu is up, otherwise just to the map.
        if (state().lastClosedPage == 0)
            returnCommand = mainMenu ? backToMenuCommand : showPageCommand;
        // The page index is the command's distance from showPageCommand, so the page commands must
        // keep their numbers in page order.
        MainPage::showPage(state(), int32_t(command - showPageCommand), returnCommand);
        close = 1;
        break;
    }
    case Command::FindFriends:
        decidedByPage(Page::FriendSearch);
        break;
    default:
        close = 1;
        break;
    }
    if (toMap)
        bringMapToFront();
}

void MapPage::onMenuOpened(Window* menu)
{
    MainPage::onMenuOpened(menu);
    if (!menu)
        return;
    // After a language change the steps follow one another: the new main menu opens the settings
    // menu, which in turn repeats RegionalSettings, so the user lands where the language was
    // changed.
    if (menu == mainMenu && (backToSettingsMenu || languageChanged)) {
        openSettingsMenu();
    } else if (menu == settingsMenu && languageChanged) {
        // The answer is discarded, as no menu choice is waiting for it here.
        uint8_t close = 0;
        onMenuCommand(Command::RegionalSettings, close);
    } else if (menu == routeMenu && backToFindMenu) {
        openFindMenu();
    }
}

bool MapPage::onCommand(uint16_t command)
{
    const uint8_t code = uint8_t(command >> 8);
    // Any other command is refused here and does not reach MainPage::onCommand.
    if (code != softKeyCommand())
        return false;
    switch (code) {
    case mainMenuSoftKey:
        openMainMenu();
        return true;
    case findMenuSoftKey:
        backToFindMenu = 0;
        openFindMenu();
        return true;
    case cancelSoftKey:
    case backSoftKey:
        return false;
    default:
        return MainPage::onCommand(command);
    }
}

void MapPage::openMainMenu()
{
    if (menuIsUp(mainMenu))
        return;
    // A change of language closes the menus so that this loop builds them again in the
    // new language: one menu open at a time, however often the language changes.
    do {
        MenuScreen menu(*this, captionOf(u"Main menu"), nullptr, 0, 1, false);
        mapmenus::fillMainMenu(menu, services());
        // Declared after the menu, so it is destroyed first and the field never points to a
        // destroyed menu. It also ends before the loop condition, leaving the field null for the
        // next round.
        OpenMenuScope scope(mainMenu, menu);
        runMenu(menu);
    } while (languageChanged && !isClosed());
}

void MapPage::openFindMenu()
{
    if (menuIsUp(findMenu))
        return;
    os::OwnedPtr<MenuScreen> menu(new MenuScreen(*this, captionOf(u"Find"), nullptr, 0, 1, true));
    mapmenus::fillFindMenu(*menu, services());
    OpenMenuScope scope(findMenu, *menu);
    runMenu(*menu);
}

void MapPage::openSettingsMenu()
{
    if (menuIsUp(settingsMenu))
        return;
    MenuScreen menu(*this, captionOf(u"Settings"), state().settingsMenuMemory, 0, 1, true);
    mapmenus::fillSettingsMenu(menu, services());
    OpenMenuScope scope(settingsMenu, menu);
    state().lastClosedPage = 0;
    runMenu(menu);
}

void MapPage::openRouteMenu()
{
    if (menuIsUp(routeMenu))
        return;
    // The route widget over the items reads the map screen's route and follows the position.
    MapScreen* screen = state().mapScreen;
    // Without a map screen both the overlay source and the GPS hub are passed as null.
    RouteMenuScreen menu(*this, m_settings, services(), routeDemoRunning(),
                         screen ? &screen->overlaySource() : nullptr, screen ? &GpsHub::instance() : nullptr);
    OpenMenuScope scope(routeMenu, menu);
    runMenu(menu);
}

void MapPage::openRouteGuidanceMenu()
{
    // This popup is recorded in no field, so onMenuOpened opens nothing over it.
    ui::PopupMenu menu(*this, captionOf(u"Route"), 0, true);
    mapmenus::fillRouteGuidanceMenu(menu, services(), routeDemoRunning());
    state().lastClosedPage = 0;
    runMenu(menu);
}

void MapPage::openMarket()
{
    MapCommandServices& pages = services();
    // Does nothing when the services do not offer the page.
    if (pages.offersPage(MapCommandServices::Page::MarketHome))
        pages.open(MapCommandServices::Page::MarketHome, nullptr);
}
