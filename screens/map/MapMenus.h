#pragma once

#include "nav/NavigationSession.h"
#include "os/core/String.h"
#include "ui/menus/MenuWindow.h"

#include <cstdint>

class MapCommandServices;
struct MainPageState;

namespace ui {
class CommandTarget;
class IconMenuPanel;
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

private:
    uint8_t m_flagA;
    uint8_t m_flagB;
};

// The route menu: the route's items, enabled as the route allows and brought up to date
// whenever the route changes or the menu comes back on top.
class RouteMenuScreen : public MenuScreen, private NavigationObserver {
public:
    RouteMenuScreen(ui::CommandTarget& target, MapCommandServices& services, bool demoRunning);
    ~RouteMenuScreen() override;

    void updateItems();
    void onActivate() override;
    void setDemoRunning(bool on) { m_demoRunning = on; }

private:
    void routeProgressed(uint32_t) override {}
    void routeChanged() override { updateItems(); }
    void jamsChanged() override {}

    MapCommandServices& m_services;
    bool m_demoRunning;
};

// The items of the map's menus, by the state they are built in.
namespace mapmenus {

void fillMainMenu(MenuScreen& menu);
void fillFindMenu(MenuScreen& menu, MapCommandServices& services);
void fillSettingsMenu(MenuScreen& menu);
void fillRouteGuidanceMenu(ui::PopupMenu& menu, MapCommandServices& services, bool demoRunning);
// Adds a popup item from the skin picture names; a disabled item passes its disabled
// picture in all three places.
void addPopupItem(ui::PopupMenu& menu, const os::Char* caption, const os::Char* image, const os::Char* pressed,
                  const os::Char* disabled, uint16_t command, bool isDisabled);
// The same with a caption already translated and formatted.
void addPopupItemText(ui::PopupMenu& menu, const os::String& caption, const os::Char* image, const os::Char* pressed,
                      const os::Char* disabled, uint16_t command, bool isDisabled);

}  // namespace mapmenus
