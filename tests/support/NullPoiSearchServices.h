#pragma once

// The point-of-interest search over a program that knows no position, no cursor of its own
// and no route: the base of the search tests' services, which add what their case needs.

#include "screens/search/PoiSearchPages.h"

namespace test_support {

class NullPoiSearchServices : public search::PoiSearchServices {
public:
    os::OwnedPtr<search::PoiResultCursor> searchAlongRoute(const QueryRecord&, gfx::Point&) override { return {}; }
    bool estimatePosition(gfx::Point&) override { return false; }
    gfx::Point cursorPoint() override { return centre().point; }
    bool hasActiveRoute() override { return false; }
    bool routeAheadPoint(gfx::Point&) override { return false; }
    bool routeEndPoint(gfx::Point&) override { return false; }
};

}  // namespace test_support
