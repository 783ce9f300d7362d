/*
 * Joins several maps for route search through junctions read from a text file. readJunctions fills
 * the junction list and two indexes, by node id and by map number, and the junction queries answer
 * from these, so it has to run before them. The maps are put into the public vector from outside,
 * where the position is the map number.
 */
#pragma once

#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "map/atlas/MapObjectId.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Component maps of equal level, none with a transit graph, joined by the junctions of a
// text file ("junction MAP NODE MAP NODE ..." a line), as tools/make_road_graph.py --split
// writes it. Every member may carry the cost bound's legs.
class ListedJunctionAtlas final : public CrossMapAtlas {
public:
    std::vector<std::unique_ptr<Map>> maps;
    std::vector<std::vector<JunctionMember>> junctions;
    std::map<uint32_t, uint32_t> junctionOf;
    std::map<uint32_t, std::vector<uint32_t>> junctionsOfMap;

    Map* routingMap(uint32_t k) override { return k < maps.size() ? maps[k].get() : nullptr; }
    bool mapHasTransitGraph(uint32_t) override { return false; }
    uint32_t roadGraphLevel(uint32_t k) override { return k < maps.size() ? 24 : 0; }
    bool isLowerLevelMap(uint32_t) override { return false; }
    bool junctionEntries(uint32_t node, uint8_t transit, std::vector<JunctionMember>& out) override
    {
        auto it = junctionOf.find(node);
        if (transit != 0 || it == junctionOf.end())
            return false;
        // Copies out the whole junction, the node asked about included.
        out = junctions[it->second];
        return true;
    }
    bool hasJunctionTable() override { return !junctions.empty(); }
    bool mapJunctions(uint32_t k, std::vector<uint32_t>& out) override
    {
        auto it = junctionsOfMap.find(k);
        if (it == junctionsOfMap.end())
            return false;
        out = it->second;
        return true;
    }
    std::unique_ptr<OnlineDataLayer> trafficSource(OnlineDataLayer*, uint32_t) override { return nullptr; }

    bool readJunctions(const std::string& file)
    {
        std::ifstream in(file);
        if (!in)
            return false;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            if (!(words >> kind) || kind != "junction")
                continue;
            std::vector<JunctionMember> entries;
            uint32_t k = 0, node = 0;
            // Reading stops at the first incomplete pair. If the first junction line is "junction
            // 0 5 1 9", both nodes get index 0, and maps 0 and 1 get one node each.
            while (words >> k >> node) {
                JunctionMember e;
                e.node = MapObjectId::make(k, node);
                e.flags = JunctionMember::boundBit;
                entries.push_back(e);
                junctionsOfMap[k].push_back(e.node);
                // The size before the push_back below is the slot this junction will take; a node
                // listed again later points to its last junction.
                junctionOf[e.node] = uint32_t(junctions.size());
            }
            junctions.push_back(entries);
        }
        return true;
    }
};
