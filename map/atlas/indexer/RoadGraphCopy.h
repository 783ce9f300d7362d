#pragma once

#include "os/core/HashMap.h"

#include <cstdint>
#include <functional>
#include <memory>

class Map;

namespace os {
class InputStream;
class OutputStream;
}

// The border node records of a road-graph section, as the road-graph reader walks them.
class BorderRecordReader {
public:
    virtual ~BorderRecordReader();
    virtual uint32_t firstBorderNodeId() const = 0;
    virtual uint32_t lastNodeId() const = 0;
    // The record at id: its node id and value (the node's number among the map's border
    // nodes); answers the id of the next record.
    virtual uint32_t readNode(uint32_t id, uint32_t& nodeId, uint32_t& value) = 0;
};

// Opens a reader over a road-graph section, taking the stream; null when it cannot.
using BorderRecordReaderFactory = std::function<std::unique_ptr<BorderRecordReader>(std::unique_ptr<os::InputStream>)>;

// Makes the map write its road graph into the index at the writer's position and enters, for
// each border node record of its road-graph section, the map's border node id -> the graph's
// node id (both with the map index) into the node map. False when the map could not write
// its graph; a map without a section adds nothing.
bool addRoadGraph(Map& map, os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>& nodeMap,
    const BorderRecordReaderFactory& openReader);
// The same, reading the section with the road-graph reader.
bool addRoadGraph(Map& map, os::OutputStream& writer, uint32_t mapIndex, os::HashMap<uint32_t, uint32_t>& nodeMap);

// A border record reader over a road-graph section ("QTTR"); throws MapFormatException when
// the section is damaged.
std::unique_ptr<BorderRecordReader> openRoadGraphBorderRecords(std::unique_ptr<os::InputStream> section);
