/*
 * Stands in for the navigation session, its route legs and the overlay sources: a test sets public
 * fields and the drawing code reads them back through the interfaces. FakeSources registers itself
 * as the current sources for its lifetime and hands out the session pointer it was given. The
 * session builds fresh iterators from its vectors on each call, and a leg turns its pieces into
 * styled polylines whose points go to the caller's pools. The leg cursor points into the session's
 * own vector, so legs must not be added or removed while a cursor is in use.
 */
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

inline route::RoutePoint routePointAt(gfx::MapPoint p)
{
    route::RoutePoint point;
    point.position = p;
    return point;
}

// An arrow path.
struct PointList {
    std::vector<route::RoutePoint> points;
};

// A leg with points when it is marked calculated: a road leg, or a line of points (which
// joins the start connector) when it is marked so; without points it is a direct leg. Each
// piece's points go to pools.map when the leg is built.
class FakeLeg : public route::RouteLeg {
public:
    struct Piece {
        std::vector<gfx::MapPoint> points;
        uint8_t styleByte = 255;
    };

    bool calculated = false;
    bool joins = false;
    std::vector<Piece> pieces;
    // Both ends reported by buildLines() when no piece has a point.
    gfx::MapPoint end;
    PointList geometry;

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView&) override { return none(); }
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t) override { return none(); }
    route::IteratorPtr<route::RoutePoint> points(uint32_t) override
    {
        if (!calculated)
            return none();
        return route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(geometry.points));
    }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t) override
    {
        return route::IteratorPtr<route::RoadObjects>(new route::EmptyIterator<route::RoadObjects>);
    }
    route::IteratorPtr<route::RoadObjects> roadObjects() override { return roadObjectsFrom(0); }
    gfx::Rect bounds() override { return {}; }
    float length() override { return 0; }
    int32_t attributeTotal() override { return -1; }
    int32_t contextTotal(OnlineDataLayer*, float) override { return -1; }
    int32_t argumentTotal(OnlineDataLayer*) override { return -1; }
    void notifyLegs(uint32_t) override {}
    // A leg with calculated false still answers true here, because joins alone decides it. Such a
    // leg is told apart by its empty points() iterator.
    bool isCalculated() const override { return !joins; }
    bool containsObject(uint32_t) const override { return false; }
    // Appends one polyline per piece, an empty piece included, so the returned count equals the
    // number appended. The ends come from the outermost pieces that have points: with pieces {},
    // {A, B}, {C}, first is A and last is C.
    uint32_t buildLines(const MapPainterView&, gfx::MapPoint& first, gfx::MapPoint& last, route::RouteLines& out,
                        OnlineDataLayer*) override
    {
        PointPools& pools = out.pools();
        first = last = end;
        for (const Piece& piece : pieces) {
            os::RefPtr<StyledPolyline> line(new StyledPolyline);
            line->range = new StyledPolyline::PointRange(pools);
            line->styleByte = piece.styleByte;
            // An empty piece takes no pool slots and leaves its range as the constructor set it.
            if (!piece.points.empty()) {
                // The range holds an index and a count rather than pointers, so the points of one
                // piece have to lie side by side in the pool.
                const uint32_t at = pools.map.grow(uint32_t(piece.points.size()));
                for (size_t i = 0; i < piece.points.size(); ++i)
                    pools.map[at + uint32_t(i)] = piece.points[i];
                line->range->mapIndex = int32_t(at);
                line->range->count = uint32_t(piece.points.size());
            }
            out.append(line);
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
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>&, OnlineDataLayer*) override { return 0; }
    bool cut(uint32_t, uint32_t& removed, route::RoutePoint*) override
    {
        removed = 0;
        return true;
    }
    route::RouteLeg* clone() const override { return new FakeLeg(*this); }
    void write(os::OutputStream&) const override {}

private:
    static route::IteratorPtr<route::RoutePoint> none()
    {
        return route::IteratorPtr<route::RoutePoint>(new route::EmptyIterator<route::RoutePoint>);
    }
};

class FakeSession : public render::NavigationSession {
public:
    // Gates hasActiveRoute() and routeBounds() alone. Legs, points and arrow paths are handed out
    // whatever it says, so the drawing code has to ask first.
    bool active = true;
    bool hasStart = false;
    bool hasPosition = false;
    route::RoadPosition start;
    route::RoadPosition position;
    std::vector<FakeLeg> legs;
    std::vector<route::RoutePoint> points;
    std::vector<PointList> arrowPaths;
    gfx::Rect bounds;

    bool hasActiveRoute() const override { return active; }
    // Each path as a manoeuvre point whose manoeuvre walks it.
    route::IteratorPtr<route::RoutePoint> manoeuvresInView(const MapPainterView&) const override
    {
        std::vector<route::RoutePoint> arrows;
        for (const PointList& path : arrowPaths) {
            // An empty path still yields an arrow, with a default point and a manoeuvre that walks
            // no points.
            route::RoutePoint arrow = path.points.empty() ? route::RoutePoint() : path.points.front();
            arrow.manoeuvre = route::Manoeuvre::silent(
                route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(path.points)));
            arrows.push_back(arrow);
        }
        return route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(std::move(arrows)));
    }
    bool routeBounds(gfx::Rect& out) const override
    {
        // The rectangle is written even when the answer is false, as it is for an active route
        // without points.
        out = bounds;
        return active && !points.empty();
    }
    // The legs are shared without being owned: the session outlives every cursor.
    render::RouteLegCursor routeItemCursor() const override
    {
        std::vector<std::shared_ptr<route::RouteLeg>> items;
        // A shared_ptr made from an empty owner and a raw pointer counts no references and deletes
        // nothing. The cast is needed because this method is const while the interface hands out
        // mutable legs.
        for (const FakeLeg& leg : legs)
            items.emplace_back(std::shared_ptr<route::RouteLeg>(), const_cast<FakeLeg*>(&leg));
        return render::RouteLegCursor(new route::ListIterator<std::shared_ptr<route::RouteLeg>>(std::move(items)));
    }
    route::IteratorPtr<route::RoutePointEx> routePoints(uint32_t) const override
    {
        std::vector<route::RoutePointEx> targets;
        for (const route::RoutePoint& p : points) {
            // Just the position is carried over; the rest of the target keeps its defaults.
            route::RoadPosition plan;
            plan.point = p.position;
            targets.emplace_back(plan);
        }
        return route::IteratorPtr<route::RoutePointEx>(new route::ListIterator<route::RoutePointEx>(std::move(targets)));
    }
    bool startPoint(route::RoadPosition& out) const override
    {
        // Without a start, out keeps what the caller put there.
        if (hasStart)
            out = start;
        return hasStart;
    }
    bool makeCurrentPositionPoint(route::RoadPosition& out) const override
    {
        if (hasPosition)
            out = position;
        return hasPosition;
    }
};

// Plain pictures by name, in one colour each.
inline ImageRef plainPicture(int32_t width, int32_t height, uint32_t colour)
{
    ImageRef picture = ImageRef::adopt(new CachedImage(width, height));
    // The tests pass the colour with 0xFF in its top byte, while their pixel checks compare the
    // low 24 bits.
    picture.canvas()->fill(colour);
    return picture;
}

class FakeSources : public render::OverlaySources {
public:
    // The registration is global and the destructor clears it whoever set it last, so two of these
    // must not live at the same time.
    FakeSources() { render::setOverlaySources(this); }
    ~FakeSources() override { render::setOverlaySources(nullptr); }

    bool track = true;
    bool gps = false;
    uint32_t fix = 0;
    render::PositionAnswer position;
    // Not owned: the session has to outlive its use through this pointer.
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
        // The lookup builds a string from name, which therefore must be non-null and
        // zero-terminated. An unknown name gives an empty reference, so a test adds just the
        // pictures it wants to see.
        auto found = pictures.find(name);
        return found == pictures.end() ? ImageRef() : found->second;
    }
    ScreenSize screenSize() const override { return screen; }
};

}  // namespace overlaytest
