/*
 * Builds the map's icon menus and popup menus from skin picture names and translated captions. The
 * fill functions pass command ids to the command table, whose context of services and demo flag
 * settles which items are enabled. The route menu differs: it installs its own panel headed by the
 * route widget, adds its items enabled and then switches them off or on in updateItems. That
 * refresh runs again on activation, on a route change and when the panel reports itself changed,
 * so it must stay cheap to repeat and tolerate a missing widget.
 */
#include "screens/map/MapMenus.h"
#include "screens/map/MapCommand.h"

#include "os/text/Translator.h"
#include "screens/map/MapCommandServices.h"
#include "screens/map/MapCommandTable.h"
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

// Both panel constructors below pass these same values, so the route menu looks like the other
// icon menus; change them together.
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
    // A null name and a name the registry does not know both end as noImageKey(), so callers can
    // pass optional names straight from a table. The result is a reference and is not to be
    // changed.
    if (!fileName)
        return noImageKey();
    const ImageNameRegistry& registry = ImageNameRegistry::instance();
    const int32_t index = registry.findByName(os::String(fileName));
    return index >= 0 ? registry.at(uint32_t(index)) : noImageKey();
}

}  // namespace

MenuScreen::MenuScreen(ui::CommandTarget& target, const os::String& title, int32_t* pageMemory, uint8_t flagA,
                       uint8_t flagB, bool subMenu)
    : ui::MenuWindow(&target, false)
    , m_flagA(flagA)
    , m_flagB(flagB)
{
    // The panel is made in the body because cache() belongs to the window, whose base part must be
    // constructed first.
    setPanel(new ui::IconMenuPanel(cache(), title, true, pageMemory, subMenu, 255, menuColour, menuSecondColour,
                                   menuTitleFont, menuItemFont, menuExtraValue, menuSecondColour));
}

// Leaves the window without a panel of its own: iconPanel and addItem go through panel(), so the
// deriving constructor must call setPanel before using either.
MenuScreen::MenuScreen(ui::CommandTarget& target, uint8_t flagA, uint8_t flagB)
    : ui::MenuWindow(&target, false)
    , m_flagA(flagA)
    , m_flagB(flagB)
{
}

MenuScreen::~MenuScreen() = default;

ui::IconMenuPanel& MenuScreen::iconPanel() const
{
    // The cast is unchecked. It holds because the panels set here are an IconMenuPanel or the
    // RouteMenuPanel derived from it; a deriving menu must keep to that.
    return static_cast<ui::IconMenuPanel&>(panel());
}

void MenuScreen::addItem(const os::Char* caption, const os::Char* image, const os::Char* pressed,
                         const os::Char* disabled, uint16_t command, bool isDisabled)
{
    // For an enabled item the keys are image, pressed, image; for a disabled one, disabled three
    // times. A null disabled name then gives no picture, whereas addPopupItemText falls back to
    // the normal one.
    const ImageKey& normal = pictureNamed(isDisabled ? disabled : image);
    const ImageKey& down = pictureNamed(isDisabled ? disabled : pressed);
    const ImageKey& off = pictureNamed(isDisabled ? disabled : image);
    panel().addItem(menuCaption(caption), normal, down, off, command, isDisabled ? 1 : 0);
}

RouteMenuPanel::RouteMenuPanel(ImageCache& cache, Settings& settings, const os::String& title,
                               MapOverlaySource& overlays, GpsHub* hub)
    : ui::IconMenuPanel(cache, title, true, nullptr, true, 255, menuColour, menuSecondColour, menuTitleFont,
                        menuItemFont, menuExtraValue, menuSecondColour)
    , m_settings(settings)
    , m_overlays(overlays)
    , m_hub(hub)
{
}

RouteMenuPanel::~RouteMenuPanel() = default;

void RouteMenuPanel::addLeadingRows(ui::GridLayout& grid)
{
    // The grid owns the widget; a new layout makes a new grid and with it a new widget.
    m_routeWidget = new routes::RouteWidget(nullptr, cache(), m_settings, m_overlays, m_hub);
    m_routeWidget->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    // The span is at least one column even when columns() is still 0: 0 gives 1, 3 gives 3.
    ui::GridLayout::addChild(&grid, m_routeWidget, 0, 0, uint32_t(std::max(columns(), 1)), 1);
    // The widget is laid out before its height is read, so the content height grows by the height
    // it really takes.
    m_routeWidget->layout();
    addContentHeight(m_routeWidget->height());
}

void RouteMenuPanel::onButtonCommand(ui::Control* button, ui::ControlEvent& event)
{
    // The click is recognised by comparing the sender with the current widget, which is null
    // before the first layout. The handled cases return, so the base class sees just the remaining
    // buttons.
    if (m_routeWidget && button && button == m_routeWidget) {
        // The widget played the press sound when it reported the click.
        event.attach(new ui::ValueNotification(itemChosen, this, Command::RouteWidget));
        return;
    }
    if (m_routeWidget && button && button == m_routeWidget->stopButton()) {
        // The route or demo is stopped before the change is reported, so whoever refreshes on the
        // notification reads the state after the stop.
        m_overlays.stopRoute();
        event.attach(new ui::ControlNotification(changed, this));
        // This branch returns before the base handler, so it plays the press sound itself.
        ui::SoundControl::onControlPressed();
        return;
    }
    ui::IconMenuPanel::onButtonCommand(button, event);
}

RouteMenuScreen::RouteMenuScreen(ui::CommandTarget& target, Settings& settings, MapCommandServices& services,
                                 bool demoRunning, MapOverlaySource* overlays, GpsHub* hub)
    : MenuScreen(target, 0, 1)
    , m_services(services)
    , m_demoRunning(demoRunning)
{
    // The panel must be in place before the items are added below. It keeps a reference to the
    // overlay source; the empty one is a static object and outlives the menu.
    setPanel(new RouteMenuPanel(cache(), settings, menuCaption(u"Route"),
                                overlays ? *overlays : MapOverlaySource::empty(), hub));
    // Every item is added enabled with its own pictures; updateItems disables.
    for (Command::Id command : {Command::EditRoute, Command::RoutePlan, Command::ShowRoute, Command::Avoid,
                                Command::StartRouteDemo, Command::ExportRoute, Command::ImportRoute}) {
        // The row is used without a null test, so a command added to this list needs a row in the
        // command table. The same command must also go into the list in updateItems, or its state
        // is never refreshed.
        const commandtable::Row* row = commandtable::find(command);
        const commandtable::Face& face = row->faces[0];
        panel().addItem(menuCaption(face.caption), pictureNamed(face.image), pictureNamed(face.pressed),
                        pictureNamed(face.disabled), command, 0);
    }
    iconPanel().backButton(0);
    iconPanel().mapOrExitButton(Command::ShowMap, false);
    updateItems();
    // Registered last, because routeChanged calls updateItems, which needs the panel and its
    // items.
    m_services.addRouteObserver(this);
}

RouteMenuScreen::~RouteMenuScreen()
{
    // Runs before the members and the window are destroyed, so no route change can reach a
    // half-destroyed menu.
    m_services.removeRouteObserver(this);
}

RouteMenuPanel& RouteMenuScreen::routePanel() const
{
    // Valid because the constructor sets a RouteMenuPanel and nothing here replaces it.
    return static_cast<RouteMenuPanel&>(panel());
}

void RouteMenuScreen::updateItems()
{
    // The widget is asked for afresh each time, since a new layout replaces it, and it is null
    // until the panel has laid out its rows.
    if (routes::RouteWidget* widget = routePanel().routeWidget())
        widget->update(false);
    // The demo flag is read here: setDemoRunning just stores it, and the items follow at the next
    // update.
    const commandtable::Context context{m_services, m_demoRunning, false};
    for (Command::Id command : {Command::EditRoute, Command::RoutePlan, Command::ShowRoute, Command::Avoid,
                                Command::StartRouteDemo, Command::ExportRoute, Command::ImportRoute})
        panel().setItemDisabled(command, commandtable::isEnabled(command, context) ? 0 : 1);
}

void RouteMenuScreen::onActivate()
{
    MenuScreen::onActivate();
    // Catches up with what changed while another window was on top, such as the demo flag.
    updateItems();
}

void RouteMenuScreen::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MenuScreen::onNotify(sender, notification);
    // A click on the widget's stop button arrives here as the panel's changed code; notifications
    // from other senders leave the items alone.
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
    // Without a disabled picture a disabled item shows its normal one: image A, pressed B and
    // disabled null pass A, A, A when disabled and A, B, A when enabled.
    const os::Char* off = disabled ? disabled : image;
    menu.addItem(caption, pictureNamed(isDisabled ? off : image), pictureNamed(isDisabled ? off : pressed),
                 pictureNamed(isDisabled ? off : image), command, isDisabled);
}

void fillMainMenu(MenuScreen& menu, MapCommandServices& services)
{
    // Both flags of the context are false, so the table judges these items as if no demo were
    // running. The menu must already have its panel.
    const commandtable::Context context{services, false, false};
    for (Command::Id command : {Command::FindMenu, Command::RouteMenu, Command::Market, Command::SettingsMenu})
        commandtable::addIconItem(menu, command, context);
    menu.iconPanel().backButton(0);
    // The main menu offers Exit here, where the find and settings menus offer the way back to the
    // map.
    menu.iconPanel().mapOrExitButton(Command::Exit, true);
}

void fillFindMenu(MenuScreen& menu, MapCommandServices& services)
{
    const commandtable::Context context{services, false, false};
    for (Command::Id command : {Command::FindByAddress, Command::NearestPlaces, Command::FindFriends,
                                Command::Waypoints, Command::History, Command::Favorites, Command::FindByCoordinates,
                                Command::OnTheMap})
        commandtable::addIconItem(menu, command, context);
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(Command::ShowMap, false);
}

void fillSettingsMenu(MenuScreen& menu, MapCommandServices& services)
{
    const commandtable::Context context{services, false, false};
    for (Command::Id command :
         {Command::MapSettings, Command::UserMaps, Command::NavigationSettings, Command::InterfaceSettings,
          Command::PoiFilter, Command::OnlineServicesSettings, Command::AlertsSettings, Command::RegionalSettings,
          Command::SystemSettings, Command::DashboardPage, Command::Profiles, Command::TrackSettings})
        commandtable::addIconItem(menu, command, context);
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(Command::ShowMap, false);
}

void fillRouteGuidanceMenu(ui::PopupMenu& menu, MapCommandServices& services, bool demoRunning)
{
    const commandtable::Context context{services, demoRunning, false};
    // A running demo counts like a route, so this fixed set of five appears just when there is
    // neither. The table decides which of them are enabled.
    if (!services.hasActiveRoute() && !demoRunning) {
        for (Command::Id command : {Command::StopGuidance, Command::NextViaPoint, Command::Avoid, Command::ShowRoute,
                                    Command::GuidanceSettings})
            commandtable::addPopupItem(menu, command, context);
        return;
    }
    // The demo takes precedence: while it runs, the first item stops the demo even if a route is
    // active, and the item that starts one is left out. That makes five items with a demo and six
    // with a route alone.
    commandtable::addPopupItem(menu, demoRunning ? Command::StopRouteDemo : Command::StopGuidance, context);
    commandtable::addPopupItem(menu, Command::Avoid, context);
    if (!demoRunning)
        commandtable::addPopupItem(menu, Command::StartRouteDemo, context);
    for (Command::Id command : {Command::NextViaPoint, Command::ShowRoute, Command::GuidanceSettings})
        commandtable::addPopupItem(menu, command, context);
}

}  // namespace mapmenus
