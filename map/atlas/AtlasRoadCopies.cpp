// The road-graph copies the index keeps per routing map, the routing aids read when the
// atlas opens, and the search for the graph node at which a route end enters.
#include "map/MapFormatException.h"
#include "map/atlas/AtlasIndexFault.h"
#include "map/MapFormatRegistry.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadGraphReader.h"
#include "map/atlas/RoadNodeRings.h"
#include "map/route/RoadPosition.h"
#include "os/core/OwnedPtr.h"
#include "os/io/DataReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamRange.h"

#include <cstring>
#include <memory>

namespace {

// Where the directory puts map k's copy.
struct CopyPlace {
    // Counted from the start of the index file, after findCopy has taken the directory's own shift
    // into account.
    uint64_t start = 0;
    uint32_t size = 0;
};

// The copy of map k as the directory at header offset 100 places it: u32 R (where the
// writer put the directory), then per map u32 offset and u32 size; the copy lies at
// P - R + offset. False without a directory, for a size of 0 or a copy outside the index.
bool findCopy(Atlas& atlas, uint32_t k, CopyPlace& place)
{
    const uint32_t directory = atlas.indexHeader().u32(AtlasIndexHeader::roadGraphDirectory);
    os::InputStream* index = atlas.indexStream();
    if (directory == 0 || k >= atlas.mapCount() || !index)
        return false;
    const uint64_t indexSize = index->size();
    // The last word read for map k is its size, so the file must hold 4 + 8 * (k + 1) bytes from
    // the directory on: 28 bytes for k = 2. The sum is made in 64 bits because a large header
    // value would wrap in 32 and pass.
    if (uint64_t(directory) + 8 * (uint64_t(k) + 1) + 4 > indexSize)
        refuseAtlasIndex(u"the road graph directory runs past the end of the file");
    std::unique_ptr<os::InputStream> in(atlas.indexSource()->openStream(0, 0));
    if (!in)
        return false;
    os::DataReader reader(*in, directory);
    const uint32_t written = reader.readUInt32();
    in->seek(int64_t(directory) + 8 * int64_t(k) + 4, os::seekStart);
    const uint32_t offset = reader.readUInt32();
    const uint32_t size = reader.readUInt32();
    // Offsets were counted from where the directory was written, so a directory that has moved
    // takes its copies along. Written at 1000, found at 1200, offset 300: the copy starts at 500.
    // Found at 600 instead, the result is -100, which is why the sum is signed and tested below
    // zero before it is cast.
    const int64_t start = int64_t(directory) - int64_t(written) + int64_t(offset);
    if (size == 0 || start < 0 || uint64_t(start) + size > indexSize)
        return false;
    place.start = uint64_t(start);
    place.size = size;
    return true;
}

}  // namespace

// The delete stands here because RoadGraphReader is a complete type in this file; where it is only
// forward-declared, a delete would not run its destructor properly.
void RoadGraphPartsDeleter::operator()(RoadGraphReader* reader) const
{
    delete reader;
}

void RoadGraphPartsDeleter::operator()(RoadNodeRings* rings) const
{
    delete rings;
}

// Looks at one word, the size in map k's directory entry, which lies 8 * (k + 1) bytes into the
// directory: 4 for the leading word, 8 for each earlier map, 4 for the offset. The copy's place is
// not checked as findCopy does it, so true does not promise that the copy can be opened.
bool Atlas::hasEmbeddedRoadGraph(uint32_t k)
{
    const uint32_t directory = m_header.u32(AtlasIndexHeader::roadGraphDirectory);
    if (directory == 0 || k >= m_mapCount)
        return false;
    requireIndexBytes(uint64_t(directory) + 8 * (uint64_t(k) + 1), 4, u"the road graph directory runs past the end of the file");
    std::unique_ptr<os::InputStream> in(m_indexSource->openStream(0, 0));
    if (!in)
        return false;
    os::DataReader reader(*in, uint64_t(directory) + 8 * (uint64_t(k) + 1));
    return reader.readUInt32() != 0;
}

// Opens the copy as a map of its own, limited to the byte range findCopy gives. Null means that
// there is no usable copy. The location falls back to the atlas path when the open location names
// none.
Map* Atlas::openEmbeddedRoadGraph(uint32_t k)
{
    CopyPlace place;
    if (!findCopy(*this, k, place))
        return nullptr;
    os::StreamSource* range = new os::StreamRange(m_indexSource->clone(), place.start, place.size, true);
    MapLocation where = unsharedOpenLocation();
    if (where.path.isEmpty())
        where.path = os::String(path().c_str());
    return MapFormatRegistry::openMap(range, where, roadGraphSections, language());
}

// Readers are made on first use and kept in m_embeddedFiles, which owns them; callers must not
// delete the result. A null answer is not remembered, so the next call for that map searches the
// directory again.
RoadGraphReader* Atlas::embeddedRoadGraph(uint32_t k, const TrafficOptions& options)
{
    const auto cached = m_embeddedFiles.find(k);
    if (cached != m_embeddedFiles.end())
        return cached->second.get();
    CopyPlace place;
    if (!findCopy(*this, k, place))
        return nullptr;
    std::unique_ptr<os::InputStream> section(m_indexSource->openStream(place.start, place.size));
    if (!section)
        return nullptr;
    // Only road-graph sections are read here; routing-data copies open as maps.
    uint8_t magic[4] = {};
    if (!os::readFully(*section, magic, 4) || std::memcmp(magic, "QTTR", 4) != 0)
        return nullptr;
    // The magic test has consumed four bytes, and the reader must get the section from its first
    // byte.
    section->seek(0, os::seekStart);
    std::unique_ptr<RoadGraphReader, RoadGraphPartsDeleter> reader(new RoadGraphReader(section.release()));
    // Optimization 0 and 4 each raise a flag of their own; with another value both stay false.
    reader->setRoutingOptions(options.vehicle, options.pedestrianOrBicycle != 0, options.avoidUnpaved != 0, options.avoidTolls != 0,
        options.avoidFerries != 0, options.optimization == 0, options.optimization == 4);
    // Taken before the move, which leaves the local pointer empty.
    RoadGraphReader* made = reader.get();
    m_embeddedFiles.emplace(k, std::move(reader));
    return made;
}

// Ends the life of each reader embeddedRoadGraph has handed out, so pointers to them must be
// dropped first. It is also the way to new options, since a cached reader keeps those it was made
// with.
void Atlas::clearEmbeddedRoadGraphs()
{
    m_embeddedFiles.clear();
}

// The link table stands apart from the other aids: if its init fails it is dropped and opening
// goes on. False means that the index has no directory or no rings, though a link table may still
// have been loaded. A ring offset that is present but cannot be read throws instead.
bool Atlas::openRoutingAids()
{
    if (const uint32_t at = m_header.u32(AtlasIndexHeader::roadLinkTable)) {
        m_linkTable.reset(new AtlasLinkTable);
        if (!m_linkTable->init(m_indexSource, at))
            m_linkTable.reset();
    }
    const uint32_t directory = m_header.u32(AtlasIndexHeader::roadGraphDirectory);
    const uint32_t rings = m_header.u32(AtlasIndexHeader::nodeRings);
    if (directory == 0 || rings == 0)
        return false;
    if (uint64_t(rings) >= m_indexStream->size())
        throw MapFormatException();
    std::unique_ptr<os::InputStream> in(m_indexSource->openStream(rings, 0));
    if (!in)
        throw MapFormatException();
    m_nodeRings.reset(new RoadNodeRings(*in));
    m_roadGraphSource.reset(new AtlasRoadGraphSource(*this));
    return true;
}

// Tries the routing maps in index order and stops at the first that yields a node. The output
// arguments are written along the way, mapIndex even for a map that is then given up, so they
// count only when the result is true.
bool Atlas::findRoutingEntry(const route::RoadPosition& position, bool isStart, const TrafficOptions& options,
    RouteNodeFilterSource* filters, uint32_t locateArgument, uint32_t radius, uint32_t& mapIndex,
    uint32_t& polygonIndex, uint32_t& nodeId)
{
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        const ComponentMapState& s = *m_maps.state(k);
        if (!s.routingMap() || s.coverageBits < 24 || !coveragePolygonAt(s, position.point.point(), &polygonIndex))
            continue;
        mapIndex = k;
        RoadGraphReader* reader = embeddedRoadGraph(k, options);
        // A map without a road-graph section cannot be entered.
        if (!reader)
            continue;
        reader->clearVirtualNodes();
        Map* map = mapAt(k, ComponentMapState::pinSecond, true, true, nullptr, 15);
        if (!map)
            continue;

        // The map knows its elements by local ids, so the map index is masked off each one. The
        // none value is passed on whole, as masking would turn it into an ordinary id.
        route::RoadPosition local;
        local.point = position.point;
        for (uint32_t id : position.objectIds)
            local.objectIds.push_back(id == MapObjectId::none ? id : id & MapObjectId::localMask);
        LocatedElements located;
        if (!map->locateOnRoad(local, isStart ? 1 : 0, locateArgument, options, located, radius))
            continue;

        os::Vector<uint32_t> ids;
        for (const PartialLink& part : located.links) {
            // A route leaves the start along the link and reaches its target; it comes to the end
            // from the link's source.
            const uint32_t node = isStart ? part.link.target : part.link.source;
            if (node == MapObjectId::none)
                continue;
            gfx::Point at;
            map->roadNodePoint(node, at);
            reader->appendNodesNear(at, isStart ? 0 : 1, ids);
        }
        // Several partial links can lead to the same graph node. Only neighbours are compared when
        // duplicates go, so the sort has to come first.
        ids.sort();
        ids.removeAdjacentDuplicates();
        if (ids.empty())
            continue;
        // A single candidate needs no pricing, so no filter is requested for it.
        if (ids.size() == 1) {
            nodeId = ids[0];
            return true;
        }
        nodeId = entryNodeOf(*reader, *map, ids, located, isStart, options, filters ? filters->filterFor(k) : nullptr);
        return true;
    }
    return false;
}

// Takes over the filter, which may be null, and frees it on return. The result is a new virtual
// node linked to the ids that can be reached.
uint32_t Atlas::entryNodeOf(RoadGraphReader& reader, Map& map, const os::Vector<uint32_t>& ids,
    const LocatedElements& located, bool isStart, const TrafficOptions& options, RouteNodeFilter* filter)
{
    // Each nearby graph node is priced by the map's local route between it and the
    // position; a virtual node joins the reachable ones, so the search takes the cheapest.
    os::OwnedPtr<RouteNodeFilter> owned(filter);
    os::Vector<GraphLink> links;
    for (uint32_t id : ids) {
        GraphNode* node = reader.node(id);
        if (!node->loaded)
            reader.readNodeValue(id, *node);
        // The graph node's value is its node number in the map. The position's side of the local
        // route is given as -2 when it is the start and as -1 when it is the end.
        const int32_t local = int32_t(node->value);
        const int32_t cost = isStart ? map.routeCostToNode(-2, located, local, located, options, filter)
                                     : map.routeCostToNode(local, located, -1, located, options, filter);
        if (cost == -1)
            continue;
        GraphLink link;
        reader.addVirtualLink(link, id, uint32_t(cost), uint32_t(cost));
        links.push_back(link);
    }
    // With no candidate reachable by a local route, the one with the lowest id is used as it is,
    // since the ids arrive sorted.
    if (links.empty())
        return ids[0];
    return reader.addVirtualNode(links);
}
