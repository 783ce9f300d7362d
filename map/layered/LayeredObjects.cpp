/*
 * Answers object and road-position queries of a layered map from its layer. One path decodes
 * bit-packed points from the map stream into an item owned by the object reference. The other
 * projects a position onto road elements and turns the matches into partial links from which a
 * route can start or at which it can end. The road queries need the layer objects that open
 * creates and report nothing while these are null; objects without layer geometry fall back to the
 * base map.
 */
#include "map/layered/LayeredQm2Map.h"

#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRoadOperations.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/RoadPositions.h"
#include "map/layered/RouteSearchCore.h"
#include "map/route/RoadPosition.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <memory>

namespace layeredobjects {

constexpr uint32_t geometryFlag = 0x8000;
// Stands in a partial link for the end that has no graph node, because travel starts or stops
// inside the element.
constexpr uint32_t none = 0xFFFFFFFF;

// The layer's geometry record holds the object's points only: no texts, no labelled points.
class LayeredObjectItem : public MapObjectItem {
public:
    const ObjectTextList* detailTexts() const override { return nullptr; }
    const MapObjectPointList* points() const override { return &pointList; }
    const MapObjectPointList* labelledPoints() const override { return nullptr; }

    // Held by value, so the address points() gives out lasts only as long as the item.
    StoredPointList pointList;
};

// The partial link of a match travelled in a direction (1 along the stored direction): the
// located point replaces the node it starts from (start) or ends at (destination).
PartialLink partialLinkOf(MapLayer& layer, const layered::RoadCandidate& match, uint32_t direction, bool start)
{
    const LayerElement& e = match.element;
    const uint32_t first = layer.startNode(e);
    // Direction 1 runs from the element's start node to its end node; direction 0 swaps the two,
    // and everything below is written in order of travel.
    const uint32_t from = direction ? first : e.endNode;
    const uint32_t to = direction ? e.endNode : first;
    LayerNode fromNode;
    LayerNode toNode;
    layer.readNode(from, fromNode);
    layer.readNode(to, toNode);

    PartialLink partial;
    RoadLink& link = partial.link;
    link.geometry = e.index;
    link.index = e.index;
    link.source = from;
    link.target = to;
    // Only the low 31 bits of the element's time become cost. The forbidden bit is taken from the
    // new link itself, not from the element.
    link.cost = (e.time & 0x7FFFFFFF) | (link.cost & RoadLink::forbidden);
    // Bit 0 is the direction, bits 1 to 8 keep the link's presets, and the length starts at bit
    // 11. With no presets, length 100 in direction 1 gives 204800 + 1 = 204801.
    link.flags = ((link.flags & 0x1FE) | direction) + (e.length << 11);
    link.attributes = e.attribute;
    partial.points.push_back(PartialLinkPoint{fromNode.x, fromNode.y, 0, e.index, e.index});
    partial.points.push_back(PartialLinkPoint{toNode.x, toNode.y, 0, e.index, e.index});
    // A start link loses its source and keeps the node it leads to; a destination link loses its
    // target and keeps the node it comes from. The kept node is the one that still joins the link
    // to the graph.
    if (start) {
        partial.replacedNode = from;
        link.source = none;
        partial.keptNode = {toNode.x, toNode.y, 0};
    } else {
        partial.replacedNode = to;
        link.target = none;
        partial.keptNode = {fromNode.x, fromNode.y, 0};
    }
    return partial;
}

}

using namespace layeredobjects;

void LayeredQm2Map::resolveObject(MapObjectRef& ref)
{
    const FoundObject* info = ref.storedInfo();
    // References of the own object data resolve as on other own maps.
    if (!info || !(info->flags & geometryFlag) || info->pointsBitPosition == 0) {
        Qm2MapV18::resolveObject(ref);
        return;
    }
    os::InputStream* in = stream();
    if (!in)
        return;
    // The width of the count field is itself stored in four bits, so a count has at most 15 bits,
    // or 32767 points.
    const uint32_t countBits = header().pointCountWord & 0xF;
    const uint32_t precision = header().scaleLimit;
    // The shift below is 31 - precision, so a precision above 31 would make it wrap.
    if (precision == 0 || precision > 31)
        return;
    const uint64_t start = info->pointsBitPosition;
    const uint64_t available = in->size() * 8;
    if (start + countBits > available)
        return;
    // The position counts bits: position 83 becomes byte 10, bit 3.
    os::BitReader reader(*in, uint32_t(start / 8), uint32_t(start % 8));
    const uint32_t count = reader.read(countBits);
    // The points must lie in the stream before any room is taken for them.
    if (start + countBits + uint64_t(count) * 2 * precision > available)
        return;
    const gfx::Rect rect = header().rect();
    // Raw values are scaled up to a 31-bit range. With precision 20 the shift is 11, so a raw 3
    // lies 3 * 2048 = 6144 units from the rectangle's minimum.
    const uint32_t shift = 31 - precision;
    auto item = std::make_unique<LayeredObjectItem>();
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t x = int64_t(rect.minX) + (int64_t(reader.read(precision)) << shift);
        const int64_t y = int64_t(rect.minY) + (int64_t(reader.read(precision)) << shift);
        item->pointList.add({int32_t(x), int32_t(y)});
    }
    // Ownership passes to the reference only once every point is decoded; the early returns above
    // leave the reference as it was.
    ref.setItem(item.release());
}

bool LayeredQm2Map::locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t, const TrafficOptions& options,
    LocatedPoint& located, uint32_t radius)
{
    located.links.resize(0);
    if (!m_context || !m_roadLayer)
        return false;
    // The options' profile prices and allows the elements until this returns.
    LayeredRouteSetup profile(m_roadLayer, &m_roadLayer->profile(), nullptr, options, nullptr);
    const uint32_t side = startFlag ? 1 : 0;
    const uint32_t elementCount = m_roadLayer->elementCount();
    os::Vector<layered::RoadCandidate> matches;
    for (const uint32_t key : point.objectIds) {
        // The lowest bit of a key is a direction, which is dropped here: keys 14 and 15 both name
        // element 7. The check below therefore keeps an element from being matched twice.
        const uint32_t element = key / 2;
        if (element >= elementCount)
            continue;
        bool seen = false;
        for (const layered::RoadCandidate& m : matches)
            seen = seen || m.element.index == element;
        layered::RoadCandidate match;
        gfx::Rect box;
        if (!seen && m_context->projectOnElement(element, point.point.point(), side, nullptr, match, box))
            matches.push_back(match);
    }
    // Reached only when none of the named elements took the point. The radius is tested for these
    // nearest elements alone, not for the named ones.
    if (matches.empty()) {
        os::Vector<layered::RoadCandidate> nearest;
        m_context->locate(point.point.x, point.point.y, side, nearest);
        for (const layered::RoadCandidate& m : nearest)
            if (m.offRoad <= radius)
                matches.push_back(m);
    }
    if (matches.empty())
        return false;

    // The first match alone supplies the located point, its distance and its segment; the others
    // add only links.
    const layered::RoadCandidate& first = matches[0];
    located.point = first.projected.point();
    located.z = first.projected.z;
    located.distance = float(first.offRoad);
    os::Vector<gfx::Point> points;
    m_roadLayer->elementPoints(first.element, points);
    // The value serves as the index of the segment's end point: 3 selects points 2 and 3, while 0
    // is treated like 1 so that at - 1 stays in range.
    const uint32_t at = first.segment == 0 ? 1 : first.segment;
    if (at < points.size()) {
        located.segmentStart = points[at - 1];
        located.segmentEnd = points[at];
    } else {
        located.segmentStart = located.segmentEnd = located.point;
    }
    // A match drivable both ways yields two links, one per direction.
    for (const layered::RoadCandidate& m : matches) {
        if (m.element.forwardOk)
            located.links.push_back(partialLinkOf(*m_roadLayer, m, 1, startFlag != 0));
        if (m.element.backwardOk)
            located.links.push_back(partialLinkOf(*m_roadLayer, m, 0, startFlag != 0));
    }
    // False is also possible after the point was filled in, when no matched element can be driven
    // in either direction.
    return !located.links.empty();
}

void LayeredQm2Map::setLanguage(uint16_t language)
{
    Qm2MapV18::setLanguage(language);
    // Before open there are no operations to tell; open hands the language on when it creates
    // them.
    if (m_operations)
        m_operations->setLanguage(language);
}

void LayeredQm2Map::walkRoadElements3D(RoadElementVisitor* visitor, uint32_t)
{
    walkLayerRoads(visitor, true);
}

void LayeredQm2Map::visitRoadElement(uint32_t nodeId, RoadElementVisitor& visitor)
{
    // Other kinds of visitor hear nothing, since only a RouteSearchVisitor can receive the search.
    auto* search = dynamic_cast<RouteSearchVisitor*>(&visitor);
    if (!search || !m_operations || !m_roadLayer || nodeId >= m_roadLayer->nodeCount())
        return;
    m_operations->visitRoadElement(nodeId, *search);
}
