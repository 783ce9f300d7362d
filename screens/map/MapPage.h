#pragma once

#include "screens/map/MainPage.h"

#include <cstdint>

class Window;

// The main pages that show the map: the map screen and the route page. It keeps the menus
// open above the map and the return-path flags of the map command handler.
class MapPage : public MainPage {
public:
    MapPage(MainPageState& state, int32_t pageIndex, const os::String& title);
    ~MapPage() override;

    void onMenuOpened(Window* menu) override;

    Window* mainMenu = nullptr;
    Window* findMenu = nullptr;
    Window* settingsMenu = nullptr;
    Window* routeMenu = nullptr;
    uint8_t backToSettingsMenu = 0;
    uint8_t languageChanged = 0;
    uint8_t backToFindMenu = 0;
};
