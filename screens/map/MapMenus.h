#pragma once

#include "nav/NavigationSession.h"
#include "screens/map/MapCommand.h"
#include "os/core/String.h"
#include "ui/menus/IconMenuPanel.h"
#include "ui/menus/MenuWindow.h"

#include <cstdint>

class GpsHub;
class MapCommandServices;
class MapOverlaySource;
class Settings;
struct MainPageState;

namespace routes {
class RouteWidget;
}

namespace ui {
class CommandTarget;
class PopupMenu;
}

// A full-screen icon menu whose chosen commands go to a command target: the title bar with
// Back and a Map or Exit button over a scrolling grid of icon buttons.
class MenuScreen : public ui::MenuWindow {
public:
    MenuScreen(ui::CommandTarget& target, const os::String& title, int32_t* pageMemory, uint8_t flagA, uint8_t flagB,
               bool subMenu);
    ~MenuScreen() override;

    bool closesAlone() const override { return false; }
    ui::IconMenuPanel& iconPanel() const;
    // An enabled item shows its picture also as the disabled one; a disabled item shows the
    // disabled picture in all three places.
    void addItem(const os::Char* caption, const os::Char* image, const os::Char* pressed, const os::Char* disabled,
                 uint16_t command, bool isDisabled);

    uint8_t flagA() const { return m_flagA; }
    uint8_t flagB() const { return m_flagB; }

protected:
    // For a deriving menu that sets its own panel (MenuWindow::setPanel) in its body.
    MenuScreen(ui::CommandTarget& target, uint8_t flagA, uint8_t flagB);

private:
    uint8_t m_flagA;
    uint8_t m_flagB;
};

// The route menu's icon panel: the route widget heads the icon rows, spanning every column.
// A click on the widget's "Create route" face chooses Command::RouteWidget (add route points); a click on
// its stop button stops the route (or the demo) and reports the panel changed.
class RouteMenuPanel : public ui::IconMenuPanel {
public:
    RouteMenuPanel(ImageCache& cache, Settings& settings, const os::String& title, MapOverlaySource& overlays,
                   GpsHub* hub);
    ~RouteMenuPanel() override;

    // Null until the panel has laid out its rows; remade with every layout.
    routes::RouteWidget* routeWidget() const { return m_routeWidget; }
    void onButtonCommand(ui::Control* button, ui::ControlEvent& event) override;

protected:
    void addLeadingRows(ui::GridLayout& grid) override;

private:
    Settings& m_settings;
    MapOverlaySource& m_overlays;
    GpsHub* m_hub;
    routes::RouteWidget* m_routeWidget = nullptr;
};

// The route menu: the route widget over the route's items, enabled as the route allows and
// brought up to date whenever the route changes or the menu comes back on top. Without an
// overlay source the widget reads the empty one; with a hub it follows the position.
class RouteMenuScreen : public MenuScreen, private NavigationObserver {
public:
    RouteMenuScreen(ui::CommandTarget& target, Settings& settings, MapCommandServices& services, bool demoRunning,
                    MapOverlaySource* overlays = nullptr, GpsHub* hub = nullptr);
    ~RouteMenuScreen() override;

    void updateItems();
    void onActivate() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void setDemoRunning(bool on) { m_demoRunning = on; }
    RouteMenuPanel& routePanel() const;

private:
    void routeProgressed(uint32_t) override {}
    void routeChanged() override { updateItems(); }
    void jamsChanged() override {}

    MapCommandServices& m_services;
    bool m_demoRunning;
};

// The items of the map's menus, by the state they are built in.
namespace mapmenus {

void fillMainMenu(MenuScreen& menu, MapCommandServices& services);
void fillFindMenu(MenuScreen& menu, MapCommandServices& services);
void fillSettingsMenu(MenuScreen& menu, MapCommandServices& services);
void fillRouteGuidanceMenu(ui::PopupMenu& menu, MapCommandServices& services, bool demoRunning);
// Adds a popup item from the skin picture names; a disabled item passes its disabled
// picture in all three places.
void addPopupItem(ui::PopupMenu& menu, const os::Char* caption, const os::Char* image, const os::Char* pressed,
                  const os::Char* disabled, uint16_t command, bool isDisabled);
// The same with a caption already translated and formatted.
void addPopupItemText(ui::PopupMenu& menu, const os::String& caption, const os::Char* image, const os::Char* pressed,
                      const os::Char* disabled, uint16_t command, bool isDisabled);

}  // namespace mapmenus
