#pragma once

#include "RenderOptions.h"

#include "os/core/Mutex.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/RecentTrack.h"
#include "render/overlays/RouteSession.h"

#include <memory>
#include <string>
#include <vector>

class ImageCache;

namespace rendermap {

// A route of the command line: its first point the explicit start, direct legs to the
// others (the last the destination), a manoeuvre arrow at every via point whose path runs
// a third of the way back along the leg that arrives, the turn, and a third of the way
// along the leg that leaves.
class DemoRoute final : public render::NavigationSession {
public:
    explicit DemoRoute(const std::vector<std::pair<double, double>>& points);

    bool hasActiveRoute() const override { return !m_points.empty(); }
    route::IteratorPtr<route::RoutePoint> manoeuvresInView(const MapPainterView& view) const override;
    bool routeBounds(gfx::Rect& out) const override;
    render::RouteLegCursor routeItemCursor() const override;
    route::IteratorPtr<route::RoutePointEx> routePoints(uint32_t first) const override;
    bool startPoint(route::RoadPosition& out) const override;
    bool makeCurrentPositionPoint(route::RoadPosition& out) const override;

private:
    route::RoadPosition m_start;
    std::vector<route::RoutePointEx> m_points;
    std::vector<route::RoutePoint> m_arrows;
    std::vector<std::shared_ptr<route::RouteLeg>> m_legs;
};

// What the tool's frame overlays: the route, the track ring and the position of the
// options, with the skin's pictures from the cache. Installed for its lifetime.
class OverlayDemo final : public render::OverlaySources {
public:
    // False with a message when the track file cannot be read as a ring.
    OverlayDemo(const RenderOptions& options, ImageCache* images);
    ~OverlayDemo() override;
    bool load(std::string& error);

    render::NavigationSession* navigationSession() const override { return m_route.get(); }
    render::PositionAnswer currentPosition(uint32_t wantedFlags) const override;
    bool gpsHubRunning() const override { return m_options.hasPosition; }
    ImageRef picture(const char16_t* name) const override;
    ScreenSize screenSize() const override { return {m_options.width, m_options.height}; }

private:
    const RenderOptions& m_options;
    ImageCache* m_images;
    std::unique_ptr<DemoRoute> m_route;
    std::unique_ptr<render::RecentTrackRing> m_ring;
    os::Mutex m_lock;
};

}  // namespace rendermap
