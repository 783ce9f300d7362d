#pragma once

#include "nav/NavigationSession.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class MapCommandServices;
class MapOverlaySource;
class Settings;
namespace routes {
class RouteStrip;
}

// The strip across the top of the map that shows the whole route with its via points and
// its traffic (map control kind 13, "Route"): the route strip on the "mb_route_bg.png"
// plate, kept up to date by the navigation session's notices, which it observes from its
// construction to its destruction. Application thread only.
class RoutePanel : public ui::Control, public NavigationObserver {
public:
    static constexpr int32_t mapControlId = 13;

    // The observer is registered through the services, which must outlive the panel.
    RoutePanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
               MapCommandServices& services);
    ~RoutePanel() override;

    // The height is the plate's least height; the strip fills the width.
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    // Hidden whatever is asked while the user switched the route kind off.
    bool setHidden(bool hidden) override;
    void paint(os::Canvas& canvas) override;

    void routeProgressed(uint32_t count) override { (void)count; }
    void routeChanged() override;
    void jamsChanged() override;

    routes::RouteStrip& strip() const { return *m_strip; }

private:
    ImageCache& m_cache;
    Settings& m_settings;
    MapCommandServices& m_services;
    routes::RouteStrip* m_strip;
};
