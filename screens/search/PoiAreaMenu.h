#pragma once

#include "os/core/String.h"
#include "screens/PageContext.h"
#include "screens/map/MapCommand.h"
#include "ui/screen/CommandTarget.h"

#include <cstdint>

class FoundObject;
class HistoryItem;

namespace search {

class PoiSearchServices;

// "Select the search area": where the point-of-interest search looks. Each item sets the
// search centre, picks the category page's title and whether the search follows the
// route; the menu stays open while the pages it opened run.
class PoiAreaMenu : public ui::CommandTarget {
public:
    enum Command : uint16_t {
        nearPositionCommand = 0x1037,
        nearAddressCommand = 0x1038,
        nearHistoryCommand = 0x1039,
        nearRouteEndCommand = 0x103A,
        nearCursorCommand = 0x103B,
        alongRouteCommand = 0x103C,
        mapCommand = ::Command::ShowMap,
    };

    // The menu and the pages it opens run through the context.
    PoiAreaMenu(const screens::PageContext& context, PoiSearchServices& services);

    void run();
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onMenuOpened(Window*) override {}
    void onMenuClosed(Window*) override {}

    void nearPosition();
    void nearCursor();
    void nearAddress();
    void nearHistoryItem();
    void alongRoute();
    void nearRouteEnd();

private:
    screens::PageContext m_context;
    PoiSearchServices& m_services;
};

// The place text of an address result: its two address parts and the house text, joined by
// commas without blanks, empty parts left out.
os::String poiAddressPlaceText(const FoundObject& object);
// The place text of a history entry: its name; for a building the description up to its
// first ", " before the name.
os::String poiHistoryPlaceText(const HistoryItem& item);

// The Find menu's point-of-interest search: nothing without a map, a warning when the map
// has no index to search, else the area menu.
void showPoiSearch(const screens::PageContext& context, PoiSearchServices& services);

}  // namespace search
