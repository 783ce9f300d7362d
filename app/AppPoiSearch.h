#pragma once

#include "screens/search/PoiSearchPages.h"

class Application;

// The point-of-interest search's view of the running program: the current map and
// catalogue, the position filter, the map screen's cursor and the navigation session's
// route. It keeps the shared search centre between searches.
class AppPoiSearch final : public search::PoiSearchServices {
public:
    explicit AppPoiSearch(Application& application);

    const PoiTypeCatalogue* catalogue() override;
    search::PoiSearchCentre& centre() override { return m_centre; }
    bool estimatePosition(gfx::Point& out) override;
    gfx::Point cursorPoint() override;
    // The search along the active route from its start (the current position when the
    // route has no start) to its last point, over the current map.
    os::OwnedPtr<search::PoiResultCursor> searchAlongRoute(const QueryRecord& record, gfx::Point& start) override;
    bool hasActiveRoute() override;
    bool routeAheadPoint(gfx::Point& out) override;
    bool routeEndPoint(gfx::Point& out) override;

private:
    Application& m_application;
    search::PoiSearchCentre m_centre;
};
