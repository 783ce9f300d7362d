#pragma once

namespace route {

// What runs on the application thread once a route calculation has ended: a route job
// carries one, and its finish hands it back to be run and deleted. The application's
// handler fits the main map view to the whole active route.
class RouteShownHandler {
public:
    virtual ~RouteShownHandler() = default;
    virtual void onRouteReady() = 0;
};

}  // namespace route
