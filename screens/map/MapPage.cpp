#include "screens/map/MapPage.h"

MapPage::MapPage(MainPageState& state, int32_t pageIndex, const os::String& title)
    : MainPage(state, pageIndex, title, false, false, false)
{
}

MapPage::~MapPage() = default;

void MapPage::onMenuOpened(Window* menu)
{
    // The menus of the map land with the menu issue; until then none is ever open.
    MainPage::onMenuOpened(menu);
}
