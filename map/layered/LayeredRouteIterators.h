#pragma once

#include "gfx/geometry/Rect.h"
#include "map/layered/LayeredRouteData.h"
#include "map/layered/LayeredRoutePath.h"
#include "map/route/Iterator.h"
#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"

#include <cstdint>
#include <memory>
#include <vector>

class LayeredRoadLayer;

namespace layered {
struct JunctionInfo;
}

// The iterators of layered routes. Each holds the route's data, and a cursor on its path:
// the path's decoded data stay while any of them lives.

// The points of a route from a cursor on, at the finest level. limit is how many more
// points may follow the current one (noLimit for all).
class RoutePointIterator final : public route::Iterator<route::RoutePoint> {
public:
    static constexpr int32_t noLimit = 0x7FFFFFFF;

    RoutePointIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, float remaining, uint8_t optionByte,
        int32_t limit = noLimit);
    RoutePointIterator(const RoutePointIterator& other);
    ~RoutePointIterator() override;

    const route::RoutePoint* current() const override;
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override { return new RoutePointIterator(*this); }

    const RouteCursor& cursor() const { return m_cursor; }
    float remaining() const { return m_remaining; }

private:
    void build();

    std::shared_ptr<LayeredRouteData> m_data;
    LayeredRoadLayer* m_layer;
    RouteCursor m_cursor;
    route::RoutePoint m_point;
    float m_remaining;
    uint8_t m_optionByte;
    int32_t m_limit;
};

// The road elements of a route, each as {element key, start node, end node} in travel order,
// forward from a cursor or backward.
class RouteElementIterator final : public route::Iterator<route::RoadObjects> {
public:
    RouteElementIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, bool backward);
    RouteElementIterator(const RouteElementIterator& other);
    ~RouteElementIterator() override;

    const route::RoadObjects* current() const override;
    void next() override;
    route::Iterator<route::RoadObjects>* clone() const override { return new RouteElementIterator(*this); }

private:
    void build();

    std::shared_ptr<LayeredRouteData> m_data;
    LayeredRoadLayer* m_layer;
    RouteCursor m_cursor;
    bool m_backward;
    bool m_valid = false;
    route::RoadObjects m_item;
};

class GuidanceItemIterator;

// The points of a route merged by remaining distance with its guidance items: a point
// farther from the end comes first; an item takes the place of the point at its distance.
class RouteMergedIterator final : public route::Iterator<route::RoutePoint> {
public:
    RouteMergedIterator(route::IteratorPtr<route::RoutePoint> points, route::IteratorPtr<route::RoutePoint> items);

    const route::RoutePoint* current() const override;
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override;

private:
    route::IteratorPtr<route::RoutePoint> m_points;
    route::IteratorPtr<route::RoutePoint> m_items;
    mutable route::RoutePoint m_spare;
    mutable bool m_spareBuilt = false;
};

// The link graph and the junction analysis over a route's road layer, shared by a guidance
// iterator and its clones.
struct GuidanceContext;

// The guidance items of a route: the junctions at the start of its nodes that guidance
// announces, with close turns of one side merged into one item.
class GuidanceItemIterator : public route::Iterator<route::RoutePoint> {
public:
    enum Direction : uint8_t { forward = 0, backward = 1 };
    // Merged turns lie at most this many whole metres apart.
    static constexpr uint32_t mergeMetres = 20;

    // With seek, a cursor inside an element moves to the start of the next one; with find
    // the first item is looked for at once.
    GuidanceItemIterator(std::shared_ptr<LayeredRouteData> data, const RouteCursor& cursor, float remaining, uint8_t optionByte,
        Direction direction, bool seek, bool extend, float extension, bool find = true);
    GuidanceItemIterator(const GuidanceItemIterator& other);
    ~GuidanceItemIterator() override;

    const route::RoutePoint* current() const override;
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override { return new GuidanceItemIterator(*this); }

    const RouteCursor& cursor() const { return m_cursor; }

protected:
    // No item yet: m_valid false.
    void findFirst();
    void step();
    // Whether the node under the cursor yields an item (then in m_item).
    bool testNode();
    void seekNextElement();

    std::shared_ptr<LayeredRouteData> m_data;
    LayeredRoadLayer* m_layer;
    std::shared_ptr<GuidanceContext> m_context;
    RouteCursor m_cursor;
    route::RoutePoint m_item;
    bool m_valid = false;
    float m_remaining;
    uint8_t m_optionByte;
    Direction m_direction;
    bool m_extend;
    float m_extension;

private:
    // The junction at the start of the step at the cursor, described on first use; null at
    // the route's first step.
    layered::JunctionInfo* junctionAt(const RouteCursor& at);
    bool mergeForward(layered::JunctionInfo& info, float& reached);
    bool mergedBackward(layered::JunctionInfo& info, float& reached);
    os::RefPtr<route::Manoeuvre> buildManoeuvre(layered::JunctionInfo& info);
};

// The guidance items whose nodes meet a rectangle, from the route's last point backwards,
// down to the route's current position (an item farther from the end than length is not
// given).
class ViewItemIterator final : public GuidanceItemIterator {
public:
    ViewItemIterator(const gfx::Rect& view, std::shared_ptr<LayeredRouteData> data, const RouteCursor& last, float length,
        uint8_t optionByte, float extension);

    const route::RoutePoint* current() const override;
    void next() override;
    route::Iterator<route::RoutePoint>* clone() const override { return new ViewItemIterator(*this); }

private:
    void seekIntoView();

    gfx::Rect m_view;
    float m_length;
};

// Whether the junction is announced: not merged; other roads, a name change or a roundabout
// entry; not within or leaving a roundabout; a classified turn straight on only from 60
// degrees.
bool isItemWorthy(const layered::JunctionInfo& info);

// Four halved directions in [0, 360), 0xFF unused, lowest byte first: straight back (180 and
// 181 degrees) is skipped, as is a value already held and any beyond the fourth.
uint32_t packAngles(const std::vector<int32_t>& degrees);
// The stored directions of a junction in whole degrees.
std::vector<int32_t> unpackAngles(const uint8_t halved[4]);

// Calls next n times while the iterator is valid; returns it.
template <typename T>
route::IteratorPtr<T> iteratorAdvance(route::IteratorPtr<T> iterator, uint32_t n)
{
    for (uint32_t i = 0; i < n && isValid(iterator); ++i)
        iterator->next();
    return iterator;
}
