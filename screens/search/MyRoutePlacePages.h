#pragma once

#include "screens/PageContext.h"
#include "search/PlaceOpeners.h"

#include <functional>

namespace search {

// The result lists' places opened on the "My route" page: the address of a place comes
// from the map object of its kind, type and name within a few metres of it, on the map the
// overlays draw. The pages open with the context the program gives at each opening.
// Application thread.
class MyRoutePlacePages final : public PlacePageHook {
public:
    explicit MyRoutePlacePages(std::function<screens::PageContext()> context);

    bool lookUpPlaceAddress(PlaceRecord& record, uint32_t placeKind, uint16_t type, const os::String& name) override;
    // The page picks its own zoom; the caller's level and values are not needed there.
    void showPlacePage(const gfx::Point& position, uint16_t level, PlaceRecord& record, uint32_t a,
                       uint32_t b) override;

private:
    std::function<screens::PageContext()> m_context;
};

}  // namespace search
