#include "screens/map/MapMenus.h"
#include "screens/map/MapCommand.h"

#include "os/text/Translator.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/routes/RouteWidget.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/SoundControl.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/PopupMenu.h"
#include "ui/widgets/ImageButtonBase.h"

#include <algorithm>

namespace {

constexpr uint32_t menuTitleFont = 39;
constexpr uint32_t menuItemFont = 40;
constexpr int32_t menuExtraValue = 4;
constexpr uint32_t menuColour = 0xFF292929;
constexpr uint32_t menuSecondColour = 0xFFFFFFFF;

os::String menuCaption(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The registry's key of a skin picture by its file name; no picture when it has none.
const ImageKey& pictureNamed(const os::Char* fileName)
{
    if (!fileName)
        return noImageKey();
    const ImageNameRegistry& registry = ImageNameRegistry::instance();
    const int32_t index = registry.findByName(os::String(fileName));
    return index >= 0 ? registry.at(uint32_t(index)) : noImageKey();
}

struct MenuItemRow {
    const os::Char* caption;
    const os::Char* image;
    const os::Char* pressed;
    const os::Char* disabled;
    uint16_t command;
};

}  // namespace

MenuScreen::MenuScreen(ui::CommandTarget& target, const os::String& title, int32_t* pageMemory, uint8_t flagA,
                       uint8_t flagB, bool subMenu)
    : ui::MenuWindow(&target, false)
    , m_flagA(flagA)
    , m_flagB(flagB)
{
    setPanel(new ui::IconMenuPanel(cache(), title, true, pageMemory, subMenu, 255, menuColour, menuSecondColour,
                                   menuTitleFont, menuItemFont, menuExtraValue, menuSecondColour));
}

MenuScreen::MenuScreen(ui::CommandTarget& target, uint8_t flagA, uint8_t flagB)
    : ui::MenuWindow(&target, false)
    , m_flagA(flagA)
    , m_flagB(flagB)
{
}

MenuScreen::~MenuScreen() = default;

ui::IconMenuPanel& MenuScreen::iconPanel() const
{
    return static_cast<ui::IconMenuPanel&>(panel());
}

void MenuScreen::addItem(const os::Char* caption, const os::Char* image, const os::Char* pressed,
                         const os::Char* disabled, uint16_t command, bool isDisabled)
{
    const ImageKey& normal = pictureNamed(isDisabled ? disabled : image);
    const ImageKey& down = pictureNamed(isDisabled ? disabled : pressed);
    const ImageKey& off = pictureNamed(isDisabled ? disabled : image);
    panel().addItem(menuCaption(caption), normal, down, off, command, isDisabled ? 1 : 0);
}

RouteMenuPanel::RouteMenuPanel(ImageCache& cache, const os::String& title, MapOverlaySource& overlays, GpsHub* hub)
    : ui::IconMenuPanel(cache, title, true, nullptr, true, 255, menuColour, menuSecondColour, menuTitleFont,
                        menuItemFont, menuExtraValue, menuSecondColour)
    , m_overlays(overlays)
    , m_hub(hub)
{
}

RouteMenuPanel::~RouteMenuPanel() = default;

void RouteMenuPanel::addLeadingRows(ui::GridLayout& grid)
{
    // The grid owns the widget; a new layout makes a new grid and with it a new widget.
    m_routeWidget = new routes::RouteWidget(nullptr, cache(), m_overlays, m_hub);
    m_routeWidget->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    ui::GridLayout::addChild(&grid, m_routeWidget, 0, 0, uint32_t(std::max(columns(), 1)), 1);
    m_routeWidget->layout();
    addContentHeight(m_routeWidget->height());
}

void RouteMenuPanel::onButtonCommand(ui::Control* button, ui::ControlEvent& event)
{
    if (m_routeWidget && button && button == m_routeWidget) {
        // The widget played the press sound when it reported the click.
        event.attach(new ui::ValueNotification(itemChosen, this, Command::RouteWidget));
        return;
    }
    if (m_routeWidget && button && button == m_routeWidget->stopButton()) {
        m_overlays.stopRoute();
        event.attach(new ui::ControlNotification(changed, this));
        ui::SoundControl::onControlPressed();
        return;
    }
    ui::IconMenuPanel::onButtonCommand(button, event);
}

RouteMenuScreen::RouteMenuScreen(ui::CommandTarget& target, MapCommandServices& services, bool demoRunning,
                                 MapOverlaySource* overlays, GpsHub* hub)
    : MenuScreen(target, 0, 1)
    , m_services(services)
    , m_demoRunning(demoRunning)
{
    setPanel(new RouteMenuPanel(cache(), menuCaption(u"Route"), overlays ? *overlays : MapOverlaySource::empty(), hub));
    // Every item is added enabled with its own pictures; updateItems disables.
    static const MenuItemRow rows[] = {
        {u"Edit route", u"sm_edit_route.png", u"sm_edit_route.png", u"sm_edit_route_d.png", Command::EditRoute},
        {u"Route plan", u"sm_plan_route.png", u"sm_plan_route_p.png", u"sm_plan_route_d.png", Command::RoutePlan},
        {u"Show route", u"sm_route_menu_show_route.png", u"sm_route_menu_show_route_p.png",
         u"sm_route_menu_show_route_d.png", Command::ShowRoute},
        {u"Avoid", u"sm_route_avoid.png", u"sm_route_avoid_p.png", u"sm_route_avoid_d.png", 26},
        {u"Demo route", u"sm_route_demo.png", u"sm_route_demo_p.png", u"sm_route_demo_d.png", 20},
        {u"Export", u"sm_route_export.png", u"sm_route_export_p.png", u"sm_route_export_d.png", Command::ExportRoute},
        {u"Import", u"sm_route_import.png", u"sm_route_import_p.png", u"sm_route_import.png", Command::ImportRoute},
    };
    for (const MenuItemRow& row : rows)
        panel().addItem(menuCaption(row.caption), pictureNamed(row.image), pictureNamed(row.pressed),
                        pictureNamed(row.disabled), row.command, 0);
    iconPanel().backButton(0);
    iconPanel().mapOrExitButton(Command::ShowMap, false);
    updateItems();
    m_services.addRouteObserver(this);
}

RouteMenuScreen::~RouteMenuScreen()
{
    m_services.removeRouteObserver(this);
}

RouteMenuPanel& RouteMenuScreen::routePanel() const
{
    return static_cast<RouteMenuPanel&>(panel());
}

void RouteMenuScreen::updateItems()
{
    if (routes::RouteWidget* widget = routePanel().routeWidget())
        widget->update(false);
    const bool noRoute = !m_services.hasActiveRoute();
    const bool notReady = noRoute || m_services.routeNotReady();
    for (uint16_t command : {uint16_t(Command::EditRoute), uint16_t(Command::RoutePlan), uint16_t(Command::ShowRoute),
                             uint16_t(Command::ExportRoute)})
        panel().setItemDisabled(command, noRoute ? 1 : 0);
    panel().setItemDisabled(26, notReady || m_services.avoidImpossible() ? 1 : 0);
    panel().setItemDisabled(20, notReady || m_demoRunning ? 1 : 0);
    panel().setItemDisabled(Command::ImportRoute, 0);
}

void RouteMenuScreen::onActivate()
{
    MenuScreen::onActivate();
    updateItems();
}

void RouteMenuScreen::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MenuScreen::onNotify(sender, notification);
    if (sender == &panel() && notification.code == ui::PagedIconMenu::changed)
        updateItems();
}

namespace mapmenus {

void addPopupItem(ui::PopupMenu& menu, const os::Char* caption, const os::Char* image, const os::Char* pressed,
                  const os::Char* disabled, uint16_t command, bool isDisabled)
{
    addPopupItemText(menu, menuCaption(caption), image, pressed, disabled, command, isDisabled);
}

void addPopupItemText(ui::PopupMenu& menu, const os::String& caption, const os::Char* image, const os::Char* pressed,
                      const os::Char* disabled, uint16_t command, bool isDisabled)
{
    const os::Char* off = disabled ? disabled : image;
    menu.addItem(caption, pictureNamed(isDisabled ? off : image), pictureNamed(isDisabled ? off : pressed),
                 pictureNamed(isDisabled ? off : image), command, isDisabled);
}

void fillMainMenu(MenuScreen& menu, MapCommandServices& services)
{
    menu.addItem(u"Find", u"sm_find.png", u"sm_find_p.png", nullptr, Command::FindMenu, false);
    menu.addItem(u"Route", u"sm_navigation.png", u"sm_navigation_p.png", nullptr, Command::RouteMenu, false);
    // Without a market the entry stays, disabled (the skin has no disabled picture of it).
    menu.addItem(u"My Kestrun", u"sm_market.png", u"sm_market_p.png", nullptr, Command::Market,
                 !services.offersPage(MapCommandServices::Page::MarketHome));
    menu.addItem(u"Settings", u"sm_settings.png", u"sm_settings_p.png", nullptr, Command::SettingsMenu, false);
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(Command::Exit, true);
}

void fillFindMenu(MenuScreen& menu, MapCommandServices& services)
{
    const bool noMap = !services.isMapOpen();
    const bool offline = services.friendsState() != 1;
    menu.addItem(u"By Address", u"sm_find_by_address.png", u"sm_find_by_address_p.png", u"sm_find_by_address_d.png",
                 Command::FindByAddress, noMap);
    menu.addItem(u"Nearest Places", u"sm_find_nearest.png", u"sm_find_nearest_p.png", u"sm_find_nearest_d.png",
                 Command::NearestPlaces,
                 noMap);
    menu.addItem(u"Friends", u"sm_friends_search.png", u"sm_friends_search_p.png", u"sm_friends_search_d.png",
                 Command::FindFriends,
                 offline);
    menu.addItem(u"Waypoints", u"sm_waypoints.png", u"sm_waypoints_p.png", nullptr, Command::Waypoints, false);
    menu.addItem(u"History", u"sm_find_history.png", u"sm_find_history_p.png", nullptr, Command::History, false);
    menu.addItem(u"Favorites", u"sm_find_favorities.png", u"sm_find_favorities_p.png", nullptr, Command::Favorites,
                 false);
    menu.addItem(u"By coordinates", u"sm_find_by_coord.png", u"sm_find_by_coord_p.png", nullptr,
                 Command::FindByCoordinates, false);
    menu.addItem(u"On the map", u"sm_map_page.png", u"sm_map_page_p.png", nullptr, Command::OnTheMap, false);
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(Command::ShowMap, false);
}

void fillSettingsMenu(MenuScreen& menu)
{
    static const MenuItemRow rows[] = {
        {u"Map", u"sm_map.png", u"sm_map_p.png", nullptr, Command::MapSettings},
        {u"User maps", u"sm_open_atlas.png", u"sm_open_atlas_p.png", nullptr, Command::UserMaps},
        {u"Navigation", u"sm_navigation.png", u"sm_navigation_p.png", nullptr, Command::NavigationSettings},
        {u"Interface", u"sm_interface_settings.png", u"sm_interface_settings_p.png", nullptr,
         Command::InterfaceSettings},
        {u"POI filter", u"sm_poi_filter.png", u"sm_poi_filter_p.png", nullptr, Command::PoiFilter},
        {u"Online services", u"sm_on_line_services.png", u"sm_on_line_services_p.png", nullptr,
         Command::OnlineServicesSettings},
        {u"Alerts", u"sm_warns.png", u"sm_warns_p.png", nullptr, Command::AlertsSettings},
        {u"Regional settings", u"sm_regional_sett.png", u"sm_regional_sett_p.png", nullptr, Command::RegionalSettings},
        {u"System", u"sm_dev_power_opt.png", u"sm_dev_power_opt_p.png", nullptr, Command::SystemSettings},
        {u"Dashboard", u"sm_gauges_page.png", u"sm_gauges_page_p.png", nullptr, Command::DashboardPage},
        {u"Profiles", u"sm_profile.png", u"sm_profile_p.png", nullptr, Command::Profiles},
        {u"Tracks", u"sm_track_settings.png", u"sm_track_settings_p.png", nullptr, Command::TrackSettings},
    };
    for (const MenuItemRow& row : rows)
        menu.addItem(row.caption, row.image, row.pressed, row.disabled, row.command, false);
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(Command::ShowMap, false);
}

void fillRouteGuidanceMenu(ui::PopupMenu& menu, MapCommandServices& services, bool demoRunning)
{
    const bool hasRoute = services.hasActiveRoute();
    if (!hasRoute && !demoRunning) {
        addPopupItem(menu, u"Stop Route Guidance", u"pm_navigation_off_d.png", nullptr, nullptr,
                     Command::StopGuidance, true);
        addPopupItem(menu, u"Go Next Via Point", u"pm_next_point_d.png", nullptr, nullptr, 25, true);
        addPopupItem(menu, u"Avoid", u"pm_jam_1km_d.png", nullptr, nullptr, 26, true);
        addPopupItem(menu, u"Show route", u"pm_show_route.png", nullptr, nullptr, Command::ShowRoute, true);
        addPopupItem(menu, u"Settings", u"pm_navigation.png", u"pm_navigation_p.png", nullptr,
                     Command::GuidanceSettings, false);
        return;
    }
    const bool notReady = !hasRoute || services.routeNotReady();
    if (demoRunning)
        addPopupItem(menu, u"Stop demo", u"pm_navigation_off.png", u"pm_navigation_off_p.png", nullptr, 21, false);
    else
        addPopupItem(menu, u"Stop Route Guidance", u"pm_navigation_off.png", u"pm_navigation_off_p.png", nullptr,
                     Command::StopGuidance, false);
    addPopupItem(menu, u"Avoid", u"pm_jam_1km.png", u"pm_jam_1km_p.png", u"pm_jam_1km_d.png", 26,
                 notReady || services.avoidImpossible());
    if (!demoRunning)
        addPopupItem(menu, u"Demo route", u"pm_start_demo.png", u"pm_start_demo_p.png", u"pm_start_demo_d.png", 20,
                     notReady);
    addPopupItem(menu, u"Go Next Via Point", u"pm_next_point.png", u"pm_next_point_p.png", u"pm_next_point_d.png", 25,
                 !(hasRoute && services.routeLegCount() > 1));
    addPopupItem(menu, u"Show route", u"pm_show_route.png", u"pm_show_route_p.png", nullptr, Command::ShowRoute, false);
    addPopupItem(menu, u"Settings", u"pm_navigation.png", u"pm_navigation_p.png", nullptr, Command::GuidanceSettings,
                 false);
}

}  // namespace mapmenus
