#pragma once

#include "nav/NavigationSession.h"
#include "screens/PageContext.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

class GpsHub;
class MapOverlaySource;
class MapScreen;

namespace ui {
class Button;
class ListView;
}

namespace routes {

class RoutePointsModel;

// The route summary page "Route": the route widget over the list of the route's points.
// Back closes it, Map closes it for the map, the widget's stop button ends the route (or
// the route demo) and closes it. Its title shows the trip's length.
class RoutePage : public ui::PlainDialog, private NavigationObserver {
public:
    RoutePage(Settings& settings, MapOverlaySource& source, GpsHub* hub);
    ~RoutePage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void updateTitle();

    ui::ListView& list() const { return *m_list; }
    RoutePointsModel& model() const;
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }

    void routeChanged() override { updateTitle(); }

private:
    void routeProgressed(uint32_t) override {}
    void jamsChanged() override {}

    MapOverlaySource& m_source;
    ui::ListView* m_list = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_mapButton = nullptr;
};

// Runs the route page modally over the source's route; goToMap (may be null) tells whether
// the user left it with Map. Without a source, the map screen's overlays are read (none
// without a map screen).
void showRoutePage(const screens::PageContext& page, bool* goToMap, MapOverlaySource& source, GpsHub* hub);
void showRoutePage(const screens::PageContext& page, bool* goToMap, MapScreen* screen);

}  // namespace routes
