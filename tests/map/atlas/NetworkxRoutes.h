/*
 * Gets reference route lengths from an outside shortest-path tool by way of files. The graphs and
 * junctions go into one JSON document, the routes into a text file, and a small script is run over
 * both through popen; the numbers it prints come back in route order. Each junction becomes an
 * extra node tied to its members by zero-weight edges both ways, so crossing between maps there
 * costs nothing.
 */
#pragma once

#include "map/atlas/MapObjectId.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace atlastest {

// The shortest route lengths python3-networkx finds over road graphs joined at free
// junctions: maps holds each graph's JSON (the section writer's, edges weighted by their
// cost basis), rings the atlas node ids (MapObjectId) of each junction's members, routes
// pairs of atlas node ids. -1 where no route exists; fewer answers when python fails.
inline std::vector<long long> networkxRouteLengths(const std::vector<std::string>& maps,
    const std::vector<std::vector<uint32_t>>& rings, const std::vector<std::pair<uint32_t, uint32_t>>& routes)
{
    // The script names a node by the pair of map index and local id, so an atlas id is split here
    // just as in the rings below.
    const auto member = [](uint32_t id) {
        return std::to_string(MapObjectId::mapIndexOf(id)) + " " + std::to_string(id & MapObjectId::localMask);
    };
    std::ostringstream json;
    json << "{\"maps\": [";
    for (size_t m = 0; m < maps.size(); ++m)
        json << (m ? ", " : "") << maps[m];
    json << "], \"rings\": [";
    for (size_t r = 0; r < rings.size(); ++r) {
        json << (r ? ", " : "") << "[";
        for (size_t i = 0; i < rings[r].size(); ++i)
            json << (i ? ", " : "") << "[" << MapObjectId::mapIndexOf(rings[r][i]) << ", "
                 << (rings[r][i] & MapObjectId::localMask) << "]";
        json << "]";
    }
    json << "]}";

    // The process id keeps parallel test processes apart; calls within one process share the
    // directory, so they must not overlap.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("networkx_routes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the JSON is written out before
    // the script opens it.
    std::ofstream(dir / "graph.json") << json.str();
    {
        std::ofstream out(dir / "routes.txt");
        for (const auto& [a, b] : routes)
            out << member(a) << " " << member(b) << "\n";
    }
    std::ofstream(dir / "paths.py")
        << "import json, sys, networkx as nx\n"
           "d = json.load(open(sys.argv[1]))\n"
           "g = nx.DiGraph()\n"
           "for m, graph in enumerate(d['maps']):\n"
           "    for e in graph['edges']:\n"
           "        g.add_edge((m, e['from']), (m, e['to']), weight=e['costBasis'])\n"
           "for r, ring in enumerate(d['rings']):\n"
           "    for m, n in ring:\n"
           "        g.add_edge((m, n), ('J', r), weight=0)\n"
           "        g.add_edge(('J', r), (m, n), weight=0)\n"
           "for line in open(sys.argv[2]):\n"
           "    a, b, c, e = map(int, line.split())\n"
           "    try:\n"
           "        print(nx.dijkstra_path_length(g, (a, b), (c, e)))\n"
           "    except nx.NetworkXNoPath:\n"
           "        print(-1)\n";
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + (dir / "paths.py").string() + " " +
        (dir / "graph.json").string() + " " + (dir / "routes.txt").string();
    std::vector<long long> lengths;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        long long value = 0;
        // The script catches only the no-path error. Any other error ends it early, so compare
        // sizes before pairing answers with routes.
        while (fscanf(pipe, "%lld", &value) == 1)
            lengths.push_back(value);
        pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return lengths;
}

}  // namespace atlastest
