#pragma once

#include "render/overlays/RouteSession.h"

class NavigationSession;

// The navigation session as the map overlays read it: the active route's state, box, start,
// route points and legs, converted from the route objects into the overlays' records. A
// leg's line is handed over as one polyline of its points in the frame's map pool; the
// painter clips it to the view.
class SessionRouteOverlay final : public render::NavigationSession {
public:
    explicit SessionRouteOverlay(::NavigationSession& session);
    ::NavigationSession& session() const { return m_session; }

    bool hasActiveRoute() const override;
    render::IteratorPtr<render::Manoeuvre> manoeuvresInView(const MapView& view) const override;
    bool routeBounds(gfx::Rect& out) const override;
    render::IteratorPtr<render::RouteLeg> routeItemCursor() const override;
    render::IteratorPtr<render::RoutePoint> routePoints(uint32_t flags) const override;
    bool startPoint(render::RoadPosition& out) const override;
    bool makeCurrentPositionPoint(render::RoadPosition& out) const override;

private:
    ::NavigationSession& m_session;
};
