#pragma once

#include "gfx/geometry/Point.h"
#include "screens/PageContext.h"
#include "screens/map/MapCommand.h"
#include "ui/screen/CommandTarget.h"

#include <cstdint>
#include <vector>

namespace talks {

// What the position source picker needs of the positioning, the map screen and the
// picking pages of the search and places screens. The application implements it; every
// operation runs on the application thread and a page runs modally inside its call.
class PositionPickingPages {
public:
    virtual ~PositionPickingPages() = default;
    // The position extrapolated to now; false without a position.
    virtual bool estimatePosition(gfx::Point& out) = 0;
    // The map cursor; false when none is set.
    virtual bool markedPoint(gfx::Point& out) = 0;
    // The main map view's centre and zoom.
    virtual gfx::Point mapCentre() = 0;
    virtual int32_t mapZoom() = 0;
    // An atlas is open and can search addresses.
    virtual bool canSearchAddresses() = 0;
    // The "Select position" page from the start point; true with the chosen point.
    virtual bool selectPosition(const gfx::Point& start, int32_t zoom, gfx::Point& out) = 0;
    // The waypoints screen choosing; true with the waypoint's position.
    virtual bool selectWaypoint(gfx::Point& out) = 0;
    // The address search page picking, captioned "Central point"; true when it closed
    // normally with a found object.
    virtual bool pickAddress(gfx::Point& out) = 0;
    // The history page choosing, titled "History"; true when it closed normally with an item.
    virtual bool pickHistoryItem(gfx::Point& out) = 0;
    // Closes every window above the map screen.
    virtual void bringMapToFront() = 0;
};

// Where the position of a message comes from: the caller's record, filled by the picker's
// menu commands. Picked stays false until a position was obtained.
class PositionSourceTarget : public ui::CommandTarget {
public:
    // The menu's commands; mapButton is the menus' shared Map button.
    enum Command : uint16_t {
        pointOnMap = 1,
        waypoint = 2,
        byAddress = 3,
        history = 4,
        currentLocation = 5,
        cursor = 6,
        mapButton = ::Command::ShowMap,
    };

    explicit PositionSourceTarget(PositionPickingPages& pages)
        : m_pages(pages)
    {
    }

    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onMenuOpened(Window*) override {}
    void onMenuClosed(Window*) override {}

    bool picked = false;
    gfx::Point point;

private:
    gfx::Point cursorOrCentre();

    PositionPickingPages& m_pages;
};

// One item of the picker's menu, in the menu's order.
struct PositionSourceItem {
    uint16_t command;
    const char16_t* caption;
    const char16_t* image;
    const char16_t* pressedImage;
    // The picture of all three states while disabled.
    const char16_t* disabledImage;
    bool disabled;
};

// The six items as the pages answer now: "Current location" only with a position, "By
// Address" only with an atlas that searches addresses.
std::vector<PositionSourceItem> positionSourceItems(PositionPickingPages& pages);

// The full-screen menu "Select the position source", run modally through the context until
// it closes; the result is in the target.
void pickPositionSource(const screens::PageContext& context, PositionSourceTarget& target, PositionPickingPages& pages);

}
