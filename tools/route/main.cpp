// kestrun-route: the road graph of an own map and routes over it.
//
//   kestrun-route links MAP [OPTIONS]
//       "nodes N", then one line per link: "link SOURCE TARGET COST ID FORBIDDEN", then one
//       line per forbidden turn: "turn NODE IN OUT" (link ids)
//   kestrun-route route MAP [OPTIONS] FROM TO [FROM TO ...]
//       per pair of node ids the cost of the search from node FROM to a target reached from
//       node TO over a last link of cost 1, the labels it settled and the graph nodes of its
//       path in driving order: "COST SETTLED NODE ...", or "-1 SETTLED" when there is no
//       route
//   kestrun-route crossmap JUNCTIONS MAP0 [MAP1 ...] -- [OPTIONS] FROMMAP FROMNODE TOMAP TONODE ...
//       the maps as the component maps 0, 1, ... of an atlas whose junctions the text file
//       JUNCTIONS lists ("junction MAP NODE MAP NODE ..." a line); per query the cross-map
//       search from a start location one link of cost 1 before node FROMNODE of map FROMMAP
//       to a target one link of cost 1 after node TONODE of map TOMAP: "COST SEARCHES LEG
//       ..." with each leg as MAP:FROM:TO:COST (-1 for the start and the target), or
//       "-1 SEARCHES" when there is no route
// OPTIONS: tolls=1 (avoid toll roads), uturns=0 (allow U-turns), distance=1 (distance costs)
#include "../DevicePaths.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/CrossMapRouteSearch.h"
#include "map/atlas/MapObjectId.h"
#include "tests/support/ListedJunctionAtlas.h"
#include "map/own/Qm2Map.h"
#include "map/route/RouteSearch.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kestrun-route links MAP [OPTIONS] | kestrun-route route MAP [OPTIONS] FROM TO ... |"
                         " kestrun-route crossmap JUNCTIONS MAP ... -- [OPTIONS] FROMMAP FROM TOMAP TO ...\n");
    return 2;
}

int readOptions(int argc, char** argv, int from, TrafficOptions& options);

std::unique_ptr<Map> openOwnMap(const char* file)
{
    os::String path;
    std::string error;
    if (!tools::devicePathOf(file, path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    std::unique_ptr<Map> map(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0x7F, 0xFFFF));
    auto* own = dynamic_cast<Qm2Map*>(map.get());
    if (!own || !own->isRoutable()) {
        std::fprintf(stderr, "%s: no routable own map\n", file);
        return nullptr;
    }
    return map;
}

int crossMapRoutes(int argc, char** argv)
{
    ListedJunctionAtlas atlas;
    if (!atlas.readJunctions(argv[2])) {
        std::fprintf(stderr, "%s: cannot read the junctions\n", argv[2]);
        return 1;
    }
    int i = 3;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        atlas.maps.push_back(openOwnMap(argv[i]));
        if (!atlas.maps.back())
            return 1;
    }
    if (i == argc)
        return usage();
    TrafficOptions options;
    const int rest = readOptions(argc, argv, i + 1, options);
    if ((argc - rest) % 4 != 0)
        return usage();
    for (int q = rest; q + 3 < argc; q += 4) {
        const uint32_t fromMap = uint32_t(std::stoul(argv[q]));
        const uint32_t from = uint32_t(std::stoul(argv[q + 1]));
        const uint32_t toMap = uint32_t(std::stoul(argv[q + 2]));
        const uint32_t to = uint32_t(std::stoul(argv[q + 3]));
        if (fromMap >= atlas.maps.size() || toMap >= atlas.maps.size())
            return usage();
        LocatedPoint start;
        PartialLink first;
        first.link.target = from;
        first.link.cost = 1;
        first.link.index = 0x7FFFFFFE;
        start.links.push_back(first);
        atlas.maps[fromMap]->roadNodePoint(from, start.point);
        LocatedPoint target;
        PartialLink last;
        last.link.source = to;
        last.link.cost = 1;
        last.link.index = 0x7FFFFFFF;
        target.links.push_back(last);
        atlas.maps[toMap]->roadNodePoint(to, target.point);
        RoutePartList parts;
        std::vector<uint32_t> maps;
        CrossMapSearchStats stats;
        const bool found = crossMapRouteSearch(atlas, fromMap, start, toMap, {&target}, &options, nullptr, nullptr,
            parts, maps, nullptr, &stats);
        if (!found) {
            std::printf("-1 %u\n", stats.mapSearches);
            continue;
        }
        uint64_t cost = 0;
        std::string legs;
        for (const CrossMapSearchStats::Leg& l : stats.legs) {
            cost += l.cost;
            legs += " " + std::to_string(l.mapIndex) + ":" + std::to_string(int32_t(l.from)) + ":" +
                std::to_string(int32_t(l.to)) + ":" + std::to_string(l.cost);
        }
        std::printf("%llu %u%s\n", (unsigned long long)cost, stats.mapSearches, legs.c_str());
    }
    return 0;
}

// Reads "key=value" options from argv[from] on; returns the index of the first other word.
int readOptions(int argc, char** argv, int from, TrafficOptions& options)
{
    int i = from;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "tolls=1")
            options.avoidTolls = 1;
        else if (arg == "uturns=0")
            options.avoidUTurns = 0;
        else if (arg == "distance=1")
            options.optimization = 1;
        else
            break;
    }
    return i;
}

void printLinks(Qm2Map& map, const TrafficOptions& options)
{
    const uint32_t n = map.roadNodeCount();
    std::printf("nodes %u\n", n);
    std::vector<RoadLink> links(map.maxNodeLinks());
    std::vector<RoadTransition> turns(map.maxNodeTransitions());
    for (uint32_t v = 0; v < n; ++v) {
        RoadNodeHeader header;
        const uint32_t k = links.empty() ? 0 : map.roadElementLinks(0, v, &header, links.data(), &options);
        for (uint32_t j = 0; j < k; ++j)
            std::printf("link %u %u %u %u %u\n", links[j].source, links[j].target, links[j].cost & 0x7FFFFFFF,
                links[j].index, links[j].cost >> 31);
        if (k > 0 && header.transitionSet != -1 && !turns.empty()) {
            const uint32_t t = map.readTurnRestrictions(header.transitionSet, turns.data(), uint32_t(turns.size()));
            for (uint32_t i = 0; i < t; ++i)
                std::printf("turn %u %u %u\n", v, turns[i].incoming, turns[i].outgoing);
        }
    }
}

void printRoutes(Qm2Map& map, const TrafficOptions& options, int argc, char** argv, int from)
{
    for (int i = from; i + 1 < argc; i += 2) {
        const uint32_t s = uint32_t(std::stoul(argv[i]));
        const uint32_t t = uint32_t(std::stoul(argv[i + 1]));
        LocatedPoint target;
        PartialLink last;
        last.link.source = t;
        last.link.cost = 1;
        last.link.index = 0x7FFFFFFF;
        target.links.push_back(last);
        std::vector<const LocatedPoint*> targets{&target};
        RefHandle search = map.createRouteSearch(s, &options, nullptr, nullptr, targets);
        long long cost = -1;
        unsigned long long settled = 0;
        std::string nodes;
        if (!search.empty()) {
            while (search->isValid() && search->current()->node != route::noNode)
                search->next();
            if (search->isValid()) {
                cost = search->current()->cost;
                if (const route::RouteSearchResult* result = search->current()->result.get()) {
                    // The start label stands for node FROM under a synthetic id.
                    nodes = " " + std::to_string(s);
                    const std::vector<const route::SearchNode*> path = result->path();
                    for (size_t j = path.size(); j-- > 0;)
                        if (path[j]->node < result->nodeCount() && !(j + 1 == path.size() && path[j]->node == s))
                            nodes += " " + std::to_string(path[j]->node);
                }
            }
            settled = search->settledCount();
        }
        std::printf("%lld %llu%s\n", cost, settled, nodes.c_str());
    }
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command != "links" && command != "route" && command != "crossmap")
        return usage();
    if (!os::setDeviceRoot("/")) {
        std::fprintf(stderr, "cannot use / as the device root\n");
        return 1;
    }
    if (command == "crossmap") {
        try {
            return crossMapRoutes(argc, argv);
        } catch (const os::Exception& e) {
            std::fprintf(stderr, "%s\n", tools::utf8Of(e.message()).c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
    }
    os::String path;
    std::string error;
    if (!tools::devicePathOf(argv[2], path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TrafficOptions options;
    const int rest = readOptions(argc, argv, 3, options);
    try {
        std::unique_ptr<Map> map(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0x7F, 0xFFFF));
        auto* own = dynamic_cast<Qm2Map*>(map.get());
        if (!own || !own->isRoutable()) {
            std::fprintf(stderr, "%s: no routable own map\n", argv[2]);
            return 1;
        }
        if (command == "links") {
            if (rest != argc)
                return usage();
            printLinks(*own, options);
        } else {
            if ((argc - rest) % 2 != 0)
                return usage();
            printRoutes(*own, options, argc, argv, rest);
        }
        return 0;
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "%s\n", tools::utf8Of(e.message()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
