#pragma once

#include "gfx/geometry/Rect.h"
#include "map/layered/LayeredRouteData.h"
#include "map/layered/LayeredRoutePath.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RoadPositions.h"
#include "map/route/RouteLeg.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class LayerFileHeader;
class LayerStreams;
class GuidanceItemIterator;
class LayeredRoadLayer;
class OnlineDataLayer;

namespace os {
class InputStream;
}

// The stored form of RoadRouteEnds: two 96-byte candidates around two 36-byte node
// records, the cost and a spare word.
namespace routeends {
constexpr uint32_t candidateSize = 96;
constexpr uint32_t nodeSize = 36;
constexpr uint32_t size = 272;

void store(const RoadRouteEnds& ends, uint8_t* out);
// False when an element or node id lies outside the counts.
bool load(const uint8_t* bytes, uint32_t elementCount, uint32_t nodeCount, RoadRouteEnds& out);
// The trimming request of a route path for the search result.
RouteRequest requestOf(const RoadRouteEnds& ends);
}

// The element key of a road element travelled in a direction: element x 2, plus 1 when
// travelled against its stored direction.
inline uint32_t elementKey(uint32_t element, uint8_t forward)
{
    return element * 2 + (forward ? 0 : 1);
}

// The traffic class of the step under the cursor: -1 without traffic information; a step
// without a state of its own and coarser than the finest level takes 3 when one of its
// finest parts has one.
int8_t nodeTrafficClass(OnlineDataLayer* traffic, const RouteCursor& at);

namespace layeredroute {
// The visible map rectangle grown by a quarter on each side.
gfx::Rect viewRectWithMargin(const MapPainterView& view);
}

// The lengths of one drawing pass by traffic class, for merging short elements into the
// class that dominates their run.
struct TrafficHistogram {
    static constexpr uint32_t none = 0xFFFFFFFF;

    // Classes -1..5.
    uint32_t counters[7] = {};
    uint32_t accumulated = 0;
    uint32_t threshold = 0;
    // Where the current run ended; none when it did not.
    uint32_t runEnd = none;

    void clear()
    {
        for (uint32_t& c : counters)
            c = 0;
        accumulated = 0;
    }
};

// A route on a layered map: the road elements the search found, decoded from the map's
// layer on demand. The route holds a use of the layer file, the streams and the road layer,
// so it stays valid after its map is closed; iterators hold a use of the route path.
class LayeredRoute final : public route::RouteLeg {
public:
    // Routes on layers below this format version take their time from the length alone.
    static constexpr uint32_t timedVersion = 13;
    static constexpr uint32_t finestLevel = 31;
    static constexpr float extensionMetres = 40.0f;
    // containsObject looks this many elements ahead.
    static constexpr uint32_t hasElementWalk = 100;

    // Adds a use of file, streams and layer (the caller keeps its own). The entries are
    // the elements from the start to the destination; optionByte is the map header's
    // traffic-side bit.
    LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer, const RoadRouteEnds& ends,
        const os::Vector<LayerElementRef>& entries, uint8_t optionByte);
    // A route over the nodes of source from its current position on; it reports the
    // source's position, length and passed count.
    LayeredRoute(const LayeredRoute& source);
    LayeredRoute& operator=(const LayeredRoute&) = delete;
    ~LayeredRoute() override;

    // A route stream as write makes it: null when the stream is cut short, a count runs
    // past the bytes left or an element or node id lies outside the layer.
    static LayeredRoute* read(os::InputStream& stream, LayerFileHeader* file, LayerStreams* streams,
        LayeredRoadLayer* layer, uint8_t optionByte);

    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView& view) override;
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t first) override;
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override;
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override;
    route::IteratorPtr<route::RoadObjects> roadObjects() override;
    gfx::Rect bounds() override;
    float length() override { return m_length; }
    int32_t attributeTotal() override { return int32_t(m_cost); }
    int32_t contextTotal(OnlineDataLayer* traffic, float speed) override;
    int32_t argumentTotal(OnlineDataLayer* traffic) override;
    void notifyLegs(uint32_t argument) override;
    bool isCalculated() const override { return true; }
    // Object ids are element keys here.
    bool containsObject(uint32_t key) const override;
    // The element in either direction of travel.
    bool containsElement(uint32_t elementId) const override;
    // A key's element, whichever way it is driven.
    bool elementOfObject(uint32_t key, uint32_t& elementId) const override
    {
        if (key == 0xFFFFFFFFu)
            return false;
        elementId = key / 2;
        return true;
    }
    uint32_t buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
        route::RouteLines& lines, OnlineDataLayer* traffic) override;
    uint32_t jamSections(uint32_t maximumLength, std::vector<route::JamSection>& sections,
        OnlineDataLayer* traffic) override;
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override;
    route::RouteLeg* clone() const override;
    void write(os::OutputStream& stream) const override;

    uint32_t passedPoints() const { return m_passed; }
    const route::RoutePoint& startPoint() const { return m_start; }
    const RoadRouteEnds& ends() const { return m_ends; }
    uint8_t optionByte() const { return m_optionByte; }
    LayeredRoadLayer* layer() const { return m_layer; }
    LayerFileHeader* file() const { return m_file; }
    LayeredRoutePath& path() const { return *m_path; }
    // Shared with the route's iterators.
    const std::shared_ptr<LayeredRouteData>& data() const { return m_data; }
    // The route's own cursor (the current position).
    RouteCursor& begin() const { return m_path->cursor(); }
    // The (direction, element) entries from the current position to the end.
    os::Vector<LayerElementRef> entries() const;

private:
    LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer, const RoadRouteEnds& ends,
        const RouteRequest& request, const os::Vector<LayerElementRef>& entries, uint8_t optionByte);
    float remainingLength();
    GuidanceItemIterator* guidanceFromStart();
    // With traffic after points were passed: a line of the start point's class first when
    // it differs from the current step's.
    void startCurrentLine(const gfx::Rect& rect, OnlineDataLayer* traffic, route::RouteLines& lines);
    // Whether the step lies at or after the current position.
    bool reaches(const RouteStep* step) const;
    int32_t elementTime(RouteStep& step, OnlineDataLayer* traffic);

    LayeredRoadLayer* m_layer;
    gfx::Rect m_bounds;
    float m_length = 0;
    uint32_t m_cost;
    int32_t m_time = -1;
    uint32_t m_trafficLevel = 0;
    uint32_t m_passed = 0;
    route::RoutePoint m_start;
    uint8_t m_optionByte;
    LayerFileHeader* m_file;
    LayerStreams* m_streams;
    RoadRouteEnds m_ends;
    // The stored form of the ends, written back byte for byte.
    uint8_t m_endsRecord[routeends::size] = {};
    std::shared_ptr<LayeredRouteData> m_data;
    LayeredRoutePath* m_path = nullptr;
    TrafficHistogram m_histogram;
};
