#pragma once

#include <cstdint>

class KeyBindings;
class MapCommandServices;
class MapScreen;

// Which of the five main pages is on top: 0 the map, 1 the route page, 2 the dashboard,
// 3 the satellites page, 4 the weather page. The map screen owns the one record and hands
// it to every page; no main page paints while a switch to another page is under way.
struct MainPageState {
    static constexpr int32_t mapPage = 0;
    static constexpr int32_t routePage = 1;
    static constexpr int32_t dashboardPage = 2;
    static constexpr int32_t satellitesPage = 3;
    static constexpr int32_t weatherPage = 4;
    static constexpr int32_t defaultPageCount = 5;

    int32_t currentPage = mapPage;
    // The page last closed with Back or Cancel; 0 for none.
    int32_t lastClosedPage = 0;
    int32_t pageCount = defaultPageCount;
    uint8_t switching = 0;
    // The return command each page kind used last (index = page).
    uint32_t rememberedReturn[defaultPageCount] = {};
    // The page the settings menu opens on and its scroll offset, kept across openings.
    int32_t settingsMenuMemory[2] = {0, 0};
    // What the pages' keys, menus and commands use; null until the map screen sets them.
    const KeyBindings* keyBindings = nullptr;
    MapCommandServices* services = nullptr;
    // The map screen that owns the record; null for a record without one.
    MapScreen* mapScreen = nullptr;
};
