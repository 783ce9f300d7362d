#pragma once

#include "screens/map/MainPage.h"

#include <cstdint>

class MapCommandServices;
class Settings;
class Window;

// The main pages that show the map: the map screen and the route page. It keeps the menus
// open above the map and the return-path flags of the map command handler, and turns the
// commands of its menus into the screens they open.
class MapPage : public MainPage {
public:
    // Route-guidance commands, posted to the application as messages of the same number.
    static constexpr uint16_t demoRouteCommand = Command::StartRouteDemo;
    static constexpr uint16_t stopDemoCommand = Command::StopRouteDemo;
    static constexpr uint16_t restartDemoCommand = os::AppMessage::restartRouteDemoMessage;
    static constexpr uint16_t nextViaPointCommand = Command::NextViaPoint;
    static constexpr uint16_t avoidCommand = Command::Avoid;

    // The settings are the ones the commands write (the coordinate search's start).
    MapPage(Settings& settings, MainPageState& state, int32_t pageIndex, const os::String& title);
    ~MapPage() override;

    // The command interface: what the chosen command opens or changes, whether the menu
    // closes afterwards (close) and whether the map comes to the front.
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onMenuOpened(Window* menu) override;
    // Soft keys: 18 opens the main menu, 156 the find menu; cancel and back are not ours.
    bool onCommand(uint16_t command) override;

    void openMainMenu();
    void openFindMenu();
    void openSettingsMenu();
    void openRouteMenu();
    void openRouteGuidanceMenu();
    void openMarket();

    MapCommandServices& services() const;

    Window* mainMenu = nullptr;
    Window* findMenu = nullptr;
    Window* settingsMenu = nullptr;
    Window* routeMenu = nullptr;
    uint8_t backToSettingsMenu = 0;
    uint8_t languageChanged = 0;
    uint8_t backToFindMenu = 0;

protected:
    // Runs a menu modally; tests look at the menu instead.
    virtual void runMenu(Window& menu);
    // The map screen's route demo and its pick-on-the-map operation.
    virtual bool routeDemoRunning() const { return false; }
    virtual void pickOnMap() {}
    // Closes every window above the map screen.
    virtual void bringMapToFront();

private:
    Settings& m_settings;
};
