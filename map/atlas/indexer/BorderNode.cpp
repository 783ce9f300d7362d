/*
 * Gathers the border nodes of component maps and joins those at one place into circular rings
 * through their list indexes. collectBorderNodes is run for a map and graph mode and appends to a
 * shared list; matchBorderNodes then puts the whole list into a BoxTree and searches it node by
 * node. Rings link by list index, so the list must not be reordered or shortened once matching has
 * begun.
 */
#include "map/atlas/indexer/BorderNode.h"

#include "map/Map.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/BoxTree.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <limits>

namespace {

// 2^shift, 0 for a shift below 0.
int64_t borderReach(int32_t shift)
{
    // A finer precision gives a smaller box: 24 bits store a node with reach 2^6 = 64 and search
    // with reach 2^7 = 128, so two such nodes match up to 192 apart on each axis. At 31 bits the
    // stored reach is 0, a single point.
    return shift < 0 ? 0 : int64_t(1) << shift;
}

// Coordinates of a box around a node kept inside the 32-bit range.
int32_t clampedCoordinate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

gfx::Point borderCorner(const BorderNode& node, int64_t offset)
{
    return gfx::Point{clampedCoordinate(int64_t(node.x) + offset), clampedCoordinate(int64_t(node.y) + offset)};
}

}

uint32_t collectBorderNodes(Map& map, uint8_t graphMode, uint32_t mapIndex, BorderNodeList& list)
{
    if (!map.useSecondaryGraph(graphMode != 0))
        return 0;
    const uint8_t precision = uint8_t(map.roadCoordinateBits());
    std::vector<RoadLink> links(std::max<uint32_t>(map.maxNodeLinks(), 1));
    uint32_t count = 0;
    gfx::Point point;
    for (uint32_t id = map.nextBorderNode(MapObjectId::none, point); id != MapObjectId::none;
         id = map.nextBorderNode(id, point)) {
        // The link buffer is shared by the nodes of the map, so what the previous node left in it
        // is cleared first.
        for (RoadLink& link : links)
            link = RoadLink();
        RoadNodeHeader header;
        BorderNode node;
        node.id = MapObjectId::make(mapIndex, id);
        node.graphMode = graphMode;
        node.hasLinks = map.roadElementLinks(0, id, &header, links.data(), nullptr) != 0 ? 1 : 0;
        node.precision = precision;
        node.x = point.x;
        node.y = point.y;
        list.push_back(node);
        ++count;
    }
    return count;
}

uint32_t matchBorderNodes(BorderNodeList& list, uint32_t nodeCount, os::Progress* progress, uint32_t* leftOut)
{
    if (progress)
        progress->setRange(0, 100);
    auto cancelled = [progress] { return progress && progress->isCancelled(); };
    BoxTree tree;
    for (uint32_t i = 0; i < list.size() && !cancelled(); ++i) {
        const int64_t d = borderReach(30 - int32_t(list[i].precision));
        tree.insert(borderCorner(list[i], -d), borderCorner(list[i], d), i);
    }

    // Members per ring, kept at the ring's searching node; nodes turned away from a full ring.
    std::vector<uint32_t> ringSize(list.size(), 0);
    std::vector<uint8_t> turnedAway(list.size(), 0);
    uint32_t left = 0;
    uint32_t counted = 0;
    for (uint32_t a = 0; a < list.size() && !cancelled(); ++a) {
        if (list[a].ring == BorderNode::noRing && !turnedAway[a]) {
            const BorderNode& head = list[a];
            const int64_t e = borderReach(31 - int32_t(head.precision));
            const uint32_t headMap = MapObjectId::mapIndexOf(head.id);
            tree.searchWith(borderCorner(head, -e), borderCorner(head, e), [&](uint32_t b) {
                BorderNode& other = list[b];
                if (b == a || other.ring != BorderNode::noRing || turnedAway[b])
                    return true;
                // Candidates are compared with the head alone, not with members that joined
                // earlier.
                if (MapObjectId::mapIndexOf(other.id) == headMap && other.graphMode == head.graphMode)
                    return true;
                if (ringSize[a] >= maxRingMembers) {
                    turnedAway[b] = 1;
                    ++left;
                    return true;
                }
                if (list[a].ring == BorderNode::noRing) {
                    list[a].ring = b;
                    other.ring = a;
                    ringSize[a] = 2;
                } else {
                    // A newcomer goes in directly behind the head, which keeps the ring closed:
                    // with a and b joined, c turns a-b-a into a-c-b-a.
                    other.ring = list[a].ring;
                    list[a].ring = b;
                    ++ringSize[a];
                }
                return true;
            });
        }
        // Also counts a node that an earlier head claimed. A node that found nothing here and is
        // claimed by a later head stays uncounted.
        if (list[a].ring != BorderNode::noRing)
            ++counted;
        if (progress && (a + 1) % 100 == 0)
            progress->setValue(int32_t(std::min<uint64_t>(100, 50 * uint64_t(a + 1) / (uint64_t(nodeCount) + 1))));
    }
    if (leftOut)
        *leftOut = left;
    return counted;
}
