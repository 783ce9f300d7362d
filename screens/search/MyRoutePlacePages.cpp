/*
 * Finds a listed place again on the map to give it its address, and opens the place on the route
 * page. Both steps call the stored function for a page context of their own, so settings and
 * overlays are those of the moment, not of construction.
 */
#include "screens/search/MyRoutePlacePages.h"

#include "map/PlaceRecord.h"
#include "render/overlays/OverlaySources.h"
#include "screens/places/PositionPage.h"
#include "screens/search/PlaceLists.h"

#include <utility>

namespace search {

MyRoutePlacePages::MyRoutePlacePages(std::function<screens::PageContext()> context)
    : m_context(std::move(context))
{
}

bool MyRoutePlacePages::lookUpPlaceAddress(PlaceRecord& record, uint32_t placeKind, uint16_t type,
                                           const os::String& name)
{
    PlaceRecord found;
    const screens::PageContext page = m_context();
    // A failed search returns before the record is touched, so it stays as the list gave it.
    if (!refindPlace(page.settings, page.overlays.globalMap(), record.position, placeKind, type,
                     name, found))
        return false;
    // The record keeps what the list gave it (kind, position, names); only the address is
    // taken from the map.
    record.setAddressLines(found.addressLines, PlaceRecord::addressLineCount);
    record.text = found.text;
    return true;
}

void MyRoutePlacePages::showPlacePage(const gfx::Point& position, uint16_t level, PlaceRecord& record, uint32_t a,
                                      uint32_t b)
{
    (void)level, (void)a, (void)b;
    places::showMyRoutePage(m_context(), position, 0.0f, &record, nullptr);
}

}  // namespace search
