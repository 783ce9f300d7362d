#pragma once

#include "gfx/geometry/Rect.h"
#include "map/route/RouteLeg.h"

#include <cstdint>
#include <memory>
#include <vector>

class MapPainterView;
class OnlineDataLayer;

// The route a component map made, with every id it hands out re-keyed with the map's
// index in the atlas. Owns the inner route.
class AtlasMapRoute final : public route::RouteLeg {
public:
    AtlasMapRoute(route::RouteLeg* inner, uint32_t mapIndex);
    ~AtlasMapRoute() override;

    // The atlas id of local id x of map k: none stays none; the local id is masked so that
    // it cannot change the map index.
    static uint32_t rekey(uint32_t x, uint32_t k);

    uint32_t mapIndex() const { return m_mapIndex; }
    route::RouteLeg& inner() const { return *m_inner; }

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override;
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override;
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override { return m_inner->bounds(); }
    float length() override { return m_inner->length(); }
    int32_t attributeTotal() override { return m_inner->attributeTotal(); }
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    // Without the layer's instance for this map: the inner route's cost.
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override { m_inner->notifyLegs(argument); }
    bool isCalculated() const override { return m_inner->isCalculated(); }
    // False for an id of another map.
    bool containsObject(uint32_t objectId) const override;
    bool containsElement(uint32_t elementId) const override;
    // False for an id of another map; else the inner leg's element with this map's index.
    bool elementOfObject(uint32_t objectId, uint32_t& elementId) const override;
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    // 0 (and nothing appended) without the layer's instance for this map.
    uint32_t jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
        OnlineDataLayer* traffic) override;
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override;
    route::RouteLeg* clone() const override;
    // The map index as u32, then the inner route's data.
    void write(os::OutputStream& stream) const override;

private:
    std::unique_ptr<route::RouteLeg> m_inner;
    uint32_t m_mapIndex;
};

// An iterator of one component route whose items carry atlas ids: route points (their
// object id re-keyed) or road objects (element and node ids re-keyed).
template <typename T>
class AtlasMapItemIterator final : public route::Iterator<T> {
public:
    AtlasMapItemIterator(route::IteratorPtr<T> inner, uint32_t mapIndex);

    const T* current() const override { return m_valid ? &m_current : nullptr; }
    void next() override;
    route::Iterator<T>* clone() const override;

private:
    void settle();

    route::IteratorPtr<T> m_inner;
    uint32_t m_mapIndex;
    bool m_valid = false;
    T m_current;
};

using AtlasMapRouteIterator = AtlasMapItemIterator<route::RoutePoint>;
using AtlasMapElementIterator = AtlasMapItemIterator<route::RoadObjects>;

// The parts of an atlas route in driving order. Iterators take a copy of the list, so
// they stay valid when parts are passed or the route is gone.
using AtlasRoutePartList = std::vector<std::shared_ptr<AtlasMapRoute>>;

// Walks the items of the parts one part after another, each item's route distance taken
// over the whole route (the lengths of the parts after its own added).
class AtlasRouteWalk : public route::Iterator<route::RoutePoint> {
public:
    const route::RoutePoint* current() const override { return m_valid ? &m_current : nullptr; }
    void next() override;

protected:
    enum class Items { points, guidance, view };

    AtlasRouteWalk(Items items, AtlasRoutePartList parts);
    AtlasRouteWalk(const AtlasRouteWalk& other);
    // Forward walks: skips first items and the parts they use up; offset starts at total.
    void startForward(uint32_t first, float total);
    // The view walk: from the last part back to the first that has items in view.
    void startBackward(const MapPainterView& view);

private:
    route::IteratorPtr<route::RoutePoint> partItems(uint32_t part) const;
    // Steps to the following (or, backwards, previous) parts until one has an item.
    void advancePart();
    void settle();

    Items m_items;
    AtlasRoutePartList m_parts;
    // The view walk's per-part iterators, made at the start: the view need not outlive it.
    std::vector<route::IteratorPtr<route::RoutePoint>> m_viewItems;
    route::IteratorPtr<route::RoutePoint> m_partItems;
    uint32_t m_position = 0;
    // Metres added to each item's route distance.
    float m_offset = 0;
    bool m_valid = false;
    route::RoutePoint m_current;
};

// The points of an atlas route from a point index on.
class AtlasRoutePointIterator final : public AtlasRouteWalk {
public:
    AtlasRoutePointIterator(AtlasRoutePartList parts, uint32_t first, float total);
    route::Iterator<route::RoutePoint>* clone() const override { return new AtlasRoutePointIterator(*this); }

private:
    AtlasRoutePointIterator(const AtlasRoutePointIterator&) = default;
};

// The guidance items of an atlas route from an item index on.
class AtlasRouteGuidanceIterator final : public AtlasRouteWalk {
public:
    AtlasRouteGuidanceIterator(AtlasRoutePartList parts, uint32_t first, float total);
    route::Iterator<route::RoutePoint>* clone() const override { return new AtlasRouteGuidanceIterator(*this); }

private:
    AtlasRouteGuidanceIterator(const AtlasRouteGuidanceIterator&) = default;
};

// The manoeuvres in view, from the last part back to the first.
class AtlasRouteViewIterator final : public AtlasRouteWalk {
public:
    AtlasRouteViewIterator(AtlasRoutePartList parts, const MapPainterView& view);
    route::Iterator<route::RoutePoint>* clone() const override { return new AtlasRouteViewIterator(*this); }

private:
    AtlasRouteViewIterator(const AtlasRouteViewIterator&) = default;
};

// The road objects of the parts in order, or backwards from the last part.
class AtlasRouteElementIterator final : public route::Iterator<route::RoadObjects> {
public:
    AtlasRouteElementIterator(AtlasRoutePartList parts, uint32_t skip, bool reversed);

    const route::RoadObjects* current() const override
    {
        return route::isValid(m_partItems) ? m_partItems->current() : nullptr;
    }
    void next() override;
    route::Iterator<route::RoadObjects>* clone() const override;

private:
    AtlasRouteElementIterator() = default;
    route::IteratorPtr<route::RoadObjects> partItems(uint32_t part) const;
    void advancePart();

    AtlasRoutePartList m_parts;
    route::IteratorPtr<route::RoadObjects> m_partItems;
    uint32_t m_position = 0;
    bool m_reversed = false;
};

// A route over the component maps of an atlas: the parts the component maps made, chained
// in driving order. Length, cost, bounds and travel time are cached over the parts.
class AtlasRoute final : public route::RouteLeg {
public:
    AtlasRoute();
    ~AtlasRoute() override;

    // Takes the part and updates the cached totals.
    void append(AtlasMapRoute* part);
    uint32_t partCount() const { return uint32_t(m_parts.size()); }
    AtlasMapRoute& part(uint32_t i) const { return *m_parts[i]; }

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override;
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override;
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override;
    // -1 when a part's cost is unknown.
    int32_t attributeTotal() override;
    // Cached until the layer's level grows; an unknown part time (-1) is not cached.
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override;
    bool isCalculated() const override;
    bool containsObject(uint32_t objectId) const override;
    bool containsElement(uint32_t elementId) const override;
    bool elementOfObject(uint32_t objectId, uint32_t& elementId) const override;
    // The parts' lines: the first part gives first, the last part given last.
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
        OnlineDataLayer* traffic) override;
    // Passes points part by part; the parts passed whole are deleted.
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override;
    route::RouteLeg* clone() const override;
    // The part count as u32, then each part's map index and data.
    void write(os::OutputStream& stream) const override;

private:
    void recompute();

    AtlasRoutePartList m_parts;
    gfx::Rect m_bounds;
    float m_length = -1.0f;
    int32_t m_cost = -1;
    int32_t m_travelTime = -1;
    uint32_t m_trafficLevel = 0;
};
