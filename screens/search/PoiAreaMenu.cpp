/*
 * Lets the user choose where to look for points of interest. showPoiSearch checks the map and its
 * index and runs the menu; a choice works out a point, stores it as the centre in the shared
 * services and only then opens the category pages, which are given those services. A pick the user
 * abandons leaves the old centre in place, and the route choices fall back to the cursor when the
 * route gives no point.
 */
#include "screens/search/PoiAreaMenu.h"

#include "map/FoundObject.h"
#include "map/Map.h"
#include "os/text/Translator.h"
#include "screens/map/MapMenus.h"
#include "screens/search/PoiSearchPages.h"
#include "screens/search/ResultTexts.h"
#include "search/HistoryItem.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/menus/IconMenuPanel.h"

#include <iterator>

namespace search {

namespace {

os::String areaText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

os::String nearToTitle(const os::String& place)
{
    return os::String::format(areaText(u"Near to %ls").c_str(), place);
}

// Puts a comma without a space between parts and skips empty ones: "Town", "" and "5" give
// "Town,5".
void appendPart(os::String& text, const os::String& part)
{
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text = os::String::concat(text, u',');
    text = os::String::concat(text, part);
}

struct AreaItem {
    const char16_t* caption;
    PoiAreaMenu::Command command;
    const char16_t* image;
    const char16_t* pressed;
    const char16_t* disabled;
};

// run() pairs these rows by index with its disabled flags, so both must keep the same order and
// length. For a null disabled image run() passes the normal one.
constexpr AreaItem areaItems[] = {
    {u"Current location", PoiAreaMenu::nearPositionCommand, u"sm_near_location.png", u"sm_near_location_p.png",
     u"sm_near_location_d.png"},
    {u"Cursor", PoiAreaMenu::nearCursorCommand, u"sm_near_cursor.png", u"sm_near_cursor_p.png", nullptr},
    {u"Postal address", PoiAreaMenu::nearAddressCommand, u"sm_find_by_address.png", u"sm_find_by_address_p.png",
     u"sm_find_by_address_d.png"},
    {u"By route", PoiAreaMenu::alongRouteCommand, u"sm_find_by_route.png", u"sm_find_by_route_p.png",
     u"sm_find_by_route_d.png"},
    {u"Finish", PoiAreaMenu::nearRouteEndCommand, u"sm_near_finish.png", u"sm_near_finish_p.png",
     u"sm_near_finish_d.png"},
    {u"History", PoiAreaMenu::nearHistoryCommand, u"sm_find_history.png", u"sm_find_history_p.png", nullptr},
};

}  // namespace

os::String poiAddressPlaceText(const FoundObject& object)
{
    os::String text;
    appendPart(text, addressPartA(object));
    appendPart(text, addressPartB(object));
    appendPart(text, object.house);
    return text;
}

os::String poiHistoryPlaceText(const HistoryItem& item)
{
    if (item.kind != HistoryItem::buildingKind)
        return item.name;
    // The street part of a building's description ("street, town") before its number; a
    // description without a comma is the street as a whole.
    const uint32_t comma = item.description.find(os::String(u", "));
    const os::String street = comma == os::npos ? os::String::concat(item.description, os::String(u", "))
                                                        : item.description.substr(0, comma + 2);
    // The street ends with the separator either way: "Main St, Town" with the name "12" gives
    // "Main St, 12", and so does "Main St" alone.
    return os::String::concat(street, item.name);
}

PoiAreaMenu::PoiAreaMenu(const screens::PageContext& context, PoiSearchServices& services)
    : m_context(context)
    , m_services(services)
{
}

void PoiAreaMenu::run()
{
    gfx::Point position;
    // The position serves here only to decide whether its entry is enabled; nearPosition asks
    // again, since it may change or be lost while the menu is open.
    const bool located = m_services.estimatePosition(position);
    const bool route = m_services.hasActiveRoute();
    const bool disabled[] = {!located, false, !m_services.hasPostalAddresses(), !route, !route, false};
    MenuScreen menu(*this, areaText(u"Select the search area"), nullptr, 0, 0, false);
    for (size_t i = 0; i < std::size(areaItems); ++i) {
        const AreaItem& item = areaItems[i];
        menu.addItem(item.caption, item.image, item.pressed, item.disabled ? item.disabled : item.image, item.command,
                     disabled[i]);
    }
    menu.iconPanel().backButton(0);
    menu.iconPanel().mapOrExitButton(mapCommand, false);
    m_context.modal.runModal(menu);
}

void PoiAreaMenu::onMenuCommand(uint16_t command, uint8_t& close)
{
    // The menu is told to close just for the map command. The other choices leave it open, so
    // returning from the category pages leads back to it.
    close = 0;
    switch (command) {
    case mapCommand:
        close = 1;
        return;
    case nearPositionCommand:
        nearPosition();
        return;
    case nearAddressCommand:
        nearAddress();
        return;
    case nearHistoryCommand:
        nearHistoryItem();
        return;
    case nearRouteEndCommand:
        nearRouteEnd();
        return;
    case nearCursorCommand:
        nearCursor();
        return;
    case alongRouteCommand:
        alongRoute();
        return;
    default:
        return;
    }
}

void PoiAreaMenu::nearPosition()
{
    gfx::Point position;
    if (!m_services.estimatePosition(position))
        return;
    m_services.centre().point = position;
    showPoiCategories(m_context, m_services, areaText(u"Near current position"), false);
}

void PoiAreaMenu::nearCursor()
{
    m_services.centre().point = m_services.cursorPoint();
    showPoiCategories(m_context, m_services, areaText(u"Near cursor"), false);
}

void PoiAreaMenu::nearAddress()
{
    FoundObject picked;
    // False means nothing was picked; the centre must not be set then, since picked holds no
    // place.
    if (!m_services.pickAddress(m_context, picked))
        return;
    m_services.centre().point = picked.firstPoint;
    showPoiCategories(m_context, m_services, nearToTitle(poiAddressPlaceText(picked)), false);
}

void PoiAreaMenu::nearHistoryItem()
{
    HistoryItem item;
    if (!m_services.pickHistoryItem(m_context, item))
        return;
    m_services.centre().point = item.position;
    showPoiCategories(m_context, m_services, nearToTitle(poiHistoryPlaceText(item)), false);
}

void PoiAreaMenu::alongRoute()
{
    gfx::Point ahead;
    // The entry is disabled without a route, yet the route is tested again because that state was
    // taken when the menu was built. A route without a point ahead also ends at the cursor.
    if (!m_services.hasActiveRoute() || !m_services.routeAheadPoint(ahead)) {
        nearCursor();
        return;
    }
    m_services.centre().point = ahead;
    showPoiCategories(m_context, m_services, areaText(u"Find by route"), true);
}

void PoiAreaMenu::nearRouteEnd()
{
    gfx::Point end;
    // The answer of routeEndPoint alone decides here, with no separate test for an active route.
    if (!m_services.routeEndPoint(end)) {
        nearCursor();
        return;
    }
    m_services.centre().point = end;
    showPoiCategories(m_context, m_services, areaText(u"Near route end"), false);
}

void showPoiSearch(const screens::PageContext& context, PoiSearchServices& services)
{
    // Without a map the search ends silently; the index is asked about only once a map is there,
    // and its absence is told to the user.
    if (!services.map())
        return;
    if (!services.hasPoiIndex()) {
        showWarning(u"Map does not include index data for fast searching, or format of these data is not supported.");
        return;
    }
    PoiAreaMenu menu(context, services);
    menu.run();
}

}  // namespace search
