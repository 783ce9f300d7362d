/*
 * Lets the user choose a position from a full-screen menu and leaves the result in a target owned
 * by the caller. pickPositionSource builds the menu from positionSourceItems and runs it modally,
 * and the chosen command arrives in onMenuCommand, which gets the point from the pages. The
 * target's picked flag turns true only together with an obtained point, so callers test it before
 * they use the point.
 */
#include "screens/talks/PositionSourcePicker.h"

#include "screens/map/MapMenus.h"

#include "os/text/Translator.h"
#include "ui/menus/IconMenuPanel.h"

namespace talks {

// Falls back to the map centre when no cursor is marked, so callers get a point either way.
gfx::Point PositionSourceTarget::cursorOrCentre()
{
    gfx::Point marked;
    return m_pages.markedPoint(marked) ? marked : m_pages.mapCentre();
}

// The pages write into the local chosen, and picked and point change only on success. A page left
// without a choice therefore keeps whatever the target held before.
void PositionSourceTarget::onMenuCommand(uint16_t command, uint8_t& close)
{
    gfx::Point chosen;
    switch (command) {
    case mapButton:
        // Every window above the map closes, the picker and its caller too; nothing is picked.
        close = 0;
        m_pages.bringMapToFront();
        return;
    case pointOnMap:
        if (m_pages.selectPosition(cursorOrCentre(), m_pages.mapZoom(), chosen)) {
            picked = true;
            point = chosen;
        }
        return;
    case waypoint:
        if (m_pages.selectWaypoint(chosen)) {
            picked = true;
            point = chosen;
        }
        return;
    case byAddress:
        if (m_pages.pickAddress(chosen)) {
            picked = true;
            point = chosen;
        }
        return;
    case history:
        if (m_pages.pickHistoryItem(chosen)) {
            picked = true;
            point = chosen;
        }
        return;
    case currentLocation:
        // The item is offered only with an estimate; one that has gone since leaves the point.
        if (m_pages.estimatePosition(chosen)) {
            picked = true;
            point = chosen;
        }
        return;
    // Needs no success test, since cursorOrCentre has a point even without a marked cursor.
    case cursor:
        point = cursorOrCentre();
        picked = true;
        return;
    default:
        return;
    }
}

// Availability is sampled once, while the list is built, and the estimate itself is dropped;
// currentLocation asks for a fresh one when chosen.
std::vector<PositionSourceItem> positionSourceItems(PositionPickingPages& pages)
{
    gfx::Point estimate;
    const bool located = pages.estimatePosition(estimate);
    const bool addresses = pages.canSearchAddresses();
    return {
        {PositionSourceTarget::currentLocation, u"Current location", u"sm_near_location.png",
         u"sm_near_location_p.png", u"sm_near_location_d.png", !located},
        {PositionSourceTarget::cursor, u"Cursor", u"sm_near_cursor.png", u"sm_near_cursor_p.png", nullptr, false},
        {PositionSourceTarget::byAddress, u"By Address", u"sm_find_by_address.png", u"sm_find_by_address_p.png",
         u"sm_find_by_address_d.png", !addresses},
        {PositionSourceTarget::history, u"History", u"sm_find_history.png", u"sm_find_history_p.png", nullptr, false},
        {PositionSourceTarget::waypoint, u"Waypoint", u"sm_waypoints.png", u"sm_waypoints_p.png", nullptr, false},
        {PositionSourceTarget::pointOnMap, u"Point", u"sm_find_by_coord.png", u"sm_find_by_coord_p.png", nullptr, false},
    };
}

void pickPositionSource(const screens::PageContext& context, PositionSourceTarget& target, PositionPickingPages& pages)
{
    MenuScreen menu(target, os::Translator::instance().translate(u"Select the position source"), nullptr, 0, 0, false);
    for (const PositionSourceItem& item : positionSourceItems(pages)) {
        // Items that are never disabled carry a null disabled picture, so the normal one stands in
        // for it.
        const char16_t* disabled = item.disabledImage ? item.disabledImage : item.image;
        menu.addItem(item.caption, item.image, item.pressedImage, disabled, item.command, item.disabled);
    }
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(PositionSourceTarget::mapButton, false);
    context.modal.runModal(menu);
}

}
