/*
 * Has a map write its road graph, then walks the border records of the map's own graph section to
 * fill the node map. The walk goes through the BorderRecordReader interface, so a caller can
 * supply another way of opening the section. Without a factory argument, the adapter below over
 * RoadGraphReader is used.
 */
#include "map/atlas/indexer/RoadGraphCopy.h"

#include "map/Map.h"
#include "map/MapFormatException.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadGraphReader.h"
#include "os/io/InputStream.h"

BorderRecordReader::~BorderRecordReader() = default;

namespace {

class SectionBorderRecords : public BorderRecordReader {
public:
    explicit SectionBorderRecords(std::unique_ptr<os::InputStream> section)
        : m_reader(section.release())
    {
    }
    uint32_t firstBorderNodeId() const override { return m_reader.firstBorderNodeId(); }
    uint32_t lastNodeId() const override { return m_reader.lastNodeId(); }
    uint32_t readNode(uint32_t id, uint32_t& nodeId, uint32_t& value) override
    {
        GraphNode node;
        const uint32_t next = m_reader.readNode(id, node, m_links);
        nodeId = node.id;
        value = node.value;
        return next;
    }

private:
    RoadGraphReader m_reader;
    // Handed to m_reader on each call because readNode needs a place for links; the adapter itself
    // never looks at them.
    os::Vector<GraphLinkFields> m_links;
};

}  // namespace

std::unique_ptr<BorderRecordReader> openRoadGraphBorderRecords(std::unique_ptr<os::InputStream> section)
{
    return std::unique_ptr<BorderRecordReader>(new SectionBorderRecords(std::move(section)));
}

bool addRoadGraph(Map& map, os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>& nodeMap)
{
    return addRoadGraph(map, writer, mapIndex, nodeMap, openRoadGraphBorderRecords);
}

bool addRoadGraph(Map& map, os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>& nodeMap,
    const BorderRecordReaderFactory& openReader)
{
    if (!map.writeRoadGraph(writer, mapIndex, nodeMap))
        return false;
    std::unique_ptr<os::InputStream> source(map.roadGraphSource());
    // The graph is already written here, so having no section, or an empty factory that could not
    // be called, still counts as success.
    if (!source || !openReader)
        return true;
    std::unique_ptr<BorderRecordReader> reader = openReader(std::move(source));
    if (!reader)
        return true;
    const uint32_t last = reader->lastNodeId();
    // The range includes the last id, so the record there must also answer a higher id for the
    // loop to end.
    for (uint32_t id = reader->firstBorderNodeId(); id <= last;) {
        uint32_t nodeId = 0, value = 0;
        const uint32_t next = reader->readNode(id, nodeId, value);
        // Both ids are cut to their local part and given the same map index, which keeps entries
        // of different maps apart.
        nodeMap.insert(MapObjectId::make(mapIndex, value & MapObjectId::localMask),
            MapObjectId::make(mapIndex, nodeId & MapObjectId::localMask));
        // Records follow each other; a reader that does not move on has met damage.
        if (next <= id)
            throw MapFormatException();
        id = next;
    }
    return true;
}
