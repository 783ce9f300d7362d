#pragma once

#include "gfx/Canvas.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/RouteSession.h"
#include "render/painter/LineEnd.h"
#include "skin/images/CachedImage.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Test doubles of the navigation session and the application's overlay sources.
namespace overlaytest {

template <typename T>
render::IteratorPtr<T> iterate(const std::vector<T>& items)
{
    os::Vector<const T*> pointers;
    for (const T& item : items)
        pointers.push_back(&item);
    return render::IteratorPtr<T>(new render::ListIterator<T>(std::move(pointers)));
}

inline render::RoutePoint routePointAt(gfx::MapPoint p)
{
    render::RoutePoint point;
    point.point = p;
    return point;
}

class PointList : public render::RouteSource {
public:
    std::vector<render::RoutePoint> points;
    render::IteratorPtr<render::RoutePoint> iterator() const override { return iterate(points); }
};

// A leg with calculated geometry when it has pieces or is marked calculated; each piece's
// points go to pools.map when the leg is built.
class FakeLeg : public render::RouteLeg {
public:
    struct Piece {
        std::vector<gfx::MapPoint> points;
        uint8_t styleByte = 255;
    };

    bool calculated = false;
    bool joins = false;
    std::vector<Piece> pieces;
    gfx::MapPoint end;
    PointList geometry;

    render::IteratorPtr<render::RoutePoint> pointsFrom(uint32_t) const override
    {
        if (!calculated)
            return render::IteratorPtr<render::RoutePoint>(new render::ListIterator<render::RoutePoint>({}));
        return geometry.iterator();
    }
    uint32_t buildLines(const MapView&, PointPools& pools, gfx::MapPoint& first, gfx::MapPoint& last,
                        render::RouteLegPieces& out, OnlineDataLayer*) const override
    {
        first = last = end;
        for (const Piece& piece : pieces) {
            os::RefPtr<StyledPolyline> line(new StyledPolyline);
            line->range = new StyledPolyline::PointRange(pools);
            line->styleByte = piece.styleByte;
            if (!piece.points.empty()) {
                const uint32_t at = pools.map.grow(uint32_t(piece.points.size()));
                for (size_t i = 0; i < piece.points.size(); ++i)
                    pools.map[at + uint32_t(i)] = piece.points[i];
                line->range->mapIndex = int32_t(at);
                line->range->count = uint32_t(piece.points.size());
            }
            out.push_back(line);
        }
        bool any = false;
        for (const Piece& piece : pieces) {
            if (piece.points.empty())
                continue;
            if (!any)
                first = piece.points.front();
            any = true;
            last = piece.points.back();
        }
        return uint32_t(pieces.size());
    }
    bool joinsStartConnector() const override { return joins; }
};

class FakeSession : public render::NavigationSession {
public:
    bool active = true;
    bool hasStart = false;
    bool hasPosition = false;
    render::RoadPosition start;
    render::RoadPosition position;
    std::vector<FakeLeg> legs;
    std::vector<render::RoutePoint> points;
    std::vector<PointList> arrowPaths;
    gfx::Rect bounds;

    bool hasActiveRoute() const override { return active; }
    render::IteratorPtr<render::Manoeuvre> manoeuvresInView(const MapView&) const override
    {
        m_manoeuvres.clear();
        for (const PointList& path : arrowPaths)
            m_manoeuvres.push_back(render::Manoeuvre{&path});
        return iterate(m_manoeuvres);
    }
    bool routeBounds(gfx::Rect& out) const override
    {
        out = bounds;
        return active && !points.empty();
    }
    render::IteratorPtr<render::RouteLeg> routeItemCursor() const override
    {
        os::Vector<const render::RouteLeg*> items;
        for (const FakeLeg& leg : legs)
            items.push_back(&leg);
        return render::IteratorPtr<render::RouteLeg>(new render::ListIterator<render::RouteLeg>(std::move(items)));
    }
    render::IteratorPtr<render::RoutePoint> routePoints(uint32_t) const override { return iterate(points); }
    bool startPoint(render::RoadPosition& out) const override
    {
        if (hasStart)
            out = start;
        return hasStart;
    }
    bool makeCurrentPositionPoint(render::RoadPosition& out) const override
    {
        if (hasPosition)
            out = position;
        return hasPosition;
    }

private:
    mutable std::vector<render::Manoeuvre> m_manoeuvres;
};

// Plain pictures by name, in one colour each.
inline ImageRef plainPicture(int32_t width, int32_t height, uint32_t colour)
{
    ImageRef picture = ImageRef::adopt(new CachedImage(width, height));
    picture.canvas()->fill(colour);
    return picture;
}

class FakeSources : public render::OverlaySources {
public:
    FakeSources() { render::setOverlaySources(this); }
    ~FakeSources() override { render::setOverlaySources(nullptr); }

    bool track = true;
    bool gps = false;
    uint32_t fix = 0;
    render::PositionAnswer position;
    render::NavigationSession* session = nullptr;
    Map* map = nullptr;
    ScreenSize screen{480, 800};
    std::map<std::u16string, ImageRef> pictures;

    bool showTrack() const override { return track; }
    render::NavigationSession* navigationSession() const override { return session; }
    Map* globalMap() const override { return map; }
    render::PositionAnswer currentPosition(uint32_t) const override { return position; }
    bool gpsHubRunning() const override { return gps; }
    uint32_t fixTransition() const override { return fix; }
    ImageRef picture(const char16_t* name) const override
    {
        auto found = pictures.find(name);
        return found == pictures.end() ? ImageRef() : found->second;
    }
    ScreenSize screenSize() const override { return screen; }
};

}  // namespace overlaytest
