#include "RoadGraph.h"
#include "OsmScene.h"
#include "RoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

namespace mapmaker {

using mapwriter::osmTag;
using mapwriter::OsmTags;

namespace {

// Speed classes 0..7: 5, 20, 40, 60, 80, 90, 110, 140 km/h. Road classes weigh the time
// (3: as it is; higher: preferred, lower: avoided).
struct HighwayKind {
    const char* value;
    uint32_t speedClass;
    uint32_t roadClass;
    // Closed to these vehicle kinds unless tags open them.
    uint32_t closed;
    uint16_t roadType;
};
constexpr uint32_t walkOnly = linkbits::motor | linkbits::bicycle;
constexpr uint32_t noWalking = linkbits::pedestrian | linkbits::bicycle | linkbits::walkAndCycle;
constexpr HighwayKind highwayKinds[] = {
    {"motorway", 6, 5, noWalking, 1},
    {"motorway_link", 4, 5, noWalking, 1},
    {"trunk", 5, 4, 0, 2},
    {"trunk_link", 4, 4, 0, 2},
    {"primary", 4, 4, 0, 3},
    {"primary_link", 3, 4, 0, 3},
    {"secondary", 3, 3, 0, 4},
    {"secondary_link", 3, 3, 0, 4},
    {"tertiary", 3, 3, 0, 5},
    {"tertiary_link", 2, 3, 0, 5},
    {"unclassified", 2, 3, 0, 6},
    {"road", 2, 2, 0, 6},
    {"residential", 2, 2, 0, 6},
    {"living_street", 1, 1, 0, 6},
    {"service", 1, 1, 0, 7},
    // For walking and cycling only.
    {"track", 1, 0, linkbits::motor, 10},
    {"cycleway", 1, 0, linkbits::motor, 22},
    {"path", 0, 0, linkbits::motor, 22},
    {"bridleway", 0, 0, linkbits::motor, 22},
    {"footway", 0, 0, walkOnly, 22},
    {"pedestrian", 0, 0, walkOnly, 22},
    {"steps", 0, 0, walkOnly, 22},
    {"corridor", 0, 0, walkOnly, 22},
};
// The road type the route assembly reads as a roundabout's ring, and the ferry's.
constexpr uint16_t roundaboutRoadType = 12;
constexpr uint16_t ferryRoadType = 27;

// The speed class of a "maxspeed" value, -1 when it says none: the fastest class not above it.
int speedClassOf(const std::string& value)
{
    if (value.empty())
        return -1;
    char* end = nullptr;
    double speed = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || !(speed > 0))
        return value == "walk" ? 0 : -1;
    if (std::string(end).find("mph") != std::string::npos)
        speed *= 1.609344;
    constexpr double speeds[] = {5, 20, 40, 60, 80, 90, 110, 140};
    int s = 0;
    for (int k = 0; k < 8; ++k)
        if (speeds[k] <= speed + 0.5)
            s = k;
    return s;
}

// -1 closed, 1 open, 0 not said.
int accessValue(const std::string& value)
{
    if (value == "no" || value == "private" || value == "destination" || value == "agricultural" ||
        value == "forestry" || value == "delivery" || value == "customers" || value == "discouraged")
        return -1;
    if (value == "yes" || value == "permissive" || value == "designated" || value == "official")
        return 1;
    return 0;
}

// Whether the tags close or open a way to a vehicle kind, the most specific key first.
int accessFor(const OsmTags& tags, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const int v = accessValue(osmTag(tags, key));
        if (v != 0)
            return v;
    }
    return 0;
}

double metresBetween(const mapwriter::OsmNode& a, const mapwriter::OsmNode& b)
{
    // Haversine on the sphere of the mean earth radius.
    constexpr double radius = 6371008.8;
    constexpr double rad = 3.14159265358979323846 / 180;
    const double dLat = (b.lat - a.lat) * rad;
    const double dLon = (b.lon - a.lon) * rad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(a.lat * rad) * std::cos(b.lat * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * radius * std::asin(std::min(1.0, std::sqrt(h)));
}

int64_t mapUnitsOf(double degrees)
{
    return std::clamp<int64_t>(int64_t(std::llround(degrees * 1073741824.0 / 180.0)), -(int64_t(1) << 30),
        (int64_t(1) << 30) - 1);
}

int64_t atPrecision(int64_t units, uint32_t precision)
{
    const int64_t step = int64_t(1) << (31 - precision);
    return units >= 0 ? units / step : -((-units + step - 1) / step);
}

uint32_t bitsFor(uint64_t v)
{
    uint32_t n = 1;
    while (n < 32 && (v >> n) != 0)
        ++n;
    return n;
}

}

bool wayRules(const OsmTags& tags, WayRules& rules)
{
    rules = {};
    const std::string highway = osmTag(tags, "highway");
    const bool ferry = osmTag(tags, "route") == "ferry";
    if (osmTag(tags, "area") == "yes")
        return false;
    const HighwayKind* kind = nullptr;
    for (const HighwayKind& k : highwayKinds)
        if (highway == k.value)
            kind = &k;
    if (!kind && !ferry)
        return false;
    uint32_t closed = 0;
    uint32_t speed = 0;
    if (kind) {
        closed = kind->closed;
        speed = kind->speedClass;
        rules.roadClass = kind->roadClass;
        rules.roadType = kind->roadType;
    } else {
        // A ferry carries what its tags say; cars when they say nothing.
        speed = 1;
        rules.roadClass = 3;
        rules.roadType = ferryRoadType;
    }
    // Access, from the general key to the most specific one.
    const int motor = accessFor(tags, {"motor_vehicle", "vehicle", "access"});
    const int cars = accessFor(tags, {"motorcar", "motor_vehicle", "vehicle", "access"});
    const int foot = accessFor(tags, {"foot", "access"});
    const int bicycle = accessFor(tags, {"bicycle", "vehicle", "access"});
    auto apply = [&closed](int value, uint32_t bits) {
        if (value < 0)
            closed |= bits;
        else if (value > 0)
            closed &= ~bits;
    };
    apply(motor, linkbits::motor);
    apply(cars, linkbits::car | linkbits::taxi);
    apply(foot, linkbits::pedestrian);
    apply(bicycle, linkbits::bicycle);
    // Tracks, paths and the ways for walking and cycling carry no motor traffic whatever
    // their tags say.
    if (kind)
        closed |= kind->closed & linkbits::motor;
    if (!(closed & linkbits::pedestrian) || !(closed & linkbits::bicycle))
        closed &= ~linkbits::walkAndCycle;
    else
        closed |= linkbits::walkAndCycle;
    if (highway == "construction" || osmTag(tags, "construction") == "yes")
        closed |= linkbits::motor | linkbits::pedestrian | linkbits::bicycle | linkbits::walkAndCycle;
    const int limit = speedClassOf(osmTag(tags, "maxspeed"));
    if (limit >= 0 && uint32_t(limit) < speed)
        speed = uint32_t(limit);
    else if (limit >= 0 && kind && kind->roadClass > 0)
        speed = uint32_t(limit);
    rules.attributes = speed | rules.roadClass << 3 | closed;
    const std::string toll = osmTag(tags, "toll");
    if (toll == "yes" || toll == "true")
        rules.attributes |= linkbits::toll;
    const std::string surface = osmTag(tags, "surface");
    if (surface == "unpaved" || surface == "gravel" || surface == "dirt" || surface == "ground" || surface == "grass" ||
        surface == "sand" || surface == "mud" || highway == "track")
        rules.attributes |= linkbits::unpaved;
    const std::string oneway = osmTag(tags, "oneway");
    if (oneway == "reversible" || oneway == "alternating") {
        // Which way it runs depends on the hour: closed to motor vehicles.
        rules.attributes |= linkbits::motor;
    } else if (mapwriter::isOneWay(tags) && kind && kind->roadClass > 0) {
        rules.direction = oneway == "-1" ? -1 : 1;
    }
    const std::string junction = osmTag(tags, "junction");
    if (junction == "roundabout" || junction == "circular")
        rules.roadType = roundaboutRoadType;
    return true;
}

bool blocksCars(const OsmTags& tags)
{
    const std::string barrier = osmTag(tags, "barrier");
    if (barrier.empty())
        return false;
    const int open = accessFor(tags, {"motorcar", "motor_vehicle", "vehicle", "access"});
    if (open > 0)
        return false;
    if (open < 0)
        return true;
    static const std::set<std::string> blocking = {"bollard", "block", "bus_trap", "chain", "cycle_barrier",
        "debris", "full-height_turnstile", "horse_stile", "jersey_barrier", "kissing_gate", "log", "motorcycle_barrier",
        "rope", "stile", "sump_buster", "turnstile", "wall", "fence", "planter", "gate_private"};
    return blocking.count(barrier) != 0;
}

RoadGraphReport addRoadGraph(const mapwriter::OsmData& data, mapwriter::OwnMapScene& scene,
    std::vector<std::string>& warnings)
{
    RoadGraphReport report;
    // The ways that carry traffic, with their rules.
    struct Road {
        const mapwriter::OsmWay* way;
        WayRules rules;
    };
    std::vector<Road> roads;
    std::unordered_map<int64_t, uint32_t> uses;
    for (const mapwriter::OsmWay& way : data.ways) {
        WayRules rules;
        if (!wayRules(way.tags, rules))
            continue;
        roads.push_back({&way, rules});
        for (size_t i = 0; i < way.refs.size(); ++i) {
            // Ends count twice: they are junctions even when no other way meets them.
            uses[way.refs[i]] += (i == 0 || i + 1 == way.refs.size()) ? 2 : 1;
        }
    }
    // Junctions: nodes of two ways (or twice in one), way ends, barriers, restriction vias.
    std::set<int64_t> vias;
    for (const mapwriter::OsmRelation& relation : data.relations)
        if (osmTag(relation.tags, "type") == "restriction")
            for (const mapwriter::OsmMember& m : relation.members)
                if (m.type == 'n' && m.role == "via")
                    vias.insert(m.ref);
    std::unordered_map<int64_t, uint32_t> junction;
    std::vector<int64_t>& ids = report.nodeIds;
    auto isJunction = [&](int64_t ref) {
        if (uses[ref] >= 2 || vias.count(ref))
            return true;
        auto it = data.nodes.find(ref);
        return it != data.nodes.end() && !osmTag(it->second.tags, "barrier").empty();
    };
    auto junctionOf = [&](int64_t ref) {
        auto [it, fresh] = junction.try_emplace(ref, uint32_t(ids.size()));
        if (fresh)
            ids.push_back(ref);
        return it->second;
    };

    // Stored coordinates at precision 26 (the fine drawing level's) from the south-west
    // corner of the roads' nodes. An atlas takes a routable map whose road coordinates are
    // coarser than 25 bits for an overview and leaves it out at the street zooms.
    const uint32_t precision = 26;
    int64_t minX = INT64_MAX, minY = INT64_MAX;
    for (const Road& road : roads)
        for (int64_t ref : road.way->refs) {
            auto it = data.nodes.find(ref);
            if (it == data.nodes.end())
                continue;
            minX = std::min(minX, atPrecision(mapUnitsOf(it->second.lon), precision));
            minY = std::min(minY, atPrecision(mapUnitsOf(it->second.lat), precision));
        }
    if (roads.empty() || minX == INT64_MAX)
        return report;
    auto stored = [&](const mapwriter::OsmNode& node) {
        return std::pair<int64_t, int64_t>{
            atPrecision(mapUnitsOf(node.lon), precision) - minX, atPrecision(mapUnitsOf(node.lat), precision) - minY};
    };

    mapwriter::RoadNetworkScene network;
    // Per element: its way, and its ends' OSM ids (for the restrictions).
    struct Element {
        int64_t way;
        int64_t from;
        int64_t to;
    };
    std::vector<Element> elements;
    std::map<std::u16string, int32_t> nameIndex;
    for (size_t i = 0; i < scene.nameTexts.size(); ++i)
        nameIndex.emplace(scene.nameTexts[i], int32_t(i));
    std::set<int64_t> barriers;
    for (const auto& [id, node] : data.nodes)
        if (blocksCars(node.tags))
            barriers.insert(id);
    for (const Road& road : roads) {
        const mapwriter::OsmWay& way = *road.way;
        int32_t nameRef = -1;
        const std::string name = osmTag(way.tags, "name");
        if (!name.empty()) {
            auto it = nameIndex.find(mapwriter::osmUtf16(name));
            if (it != nameIndex.end())
                nameRef = it->second;
        }
        // The way's runs of nodes that are in the extract; a missing node splits it.
        std::vector<std::vector<int64_t>> runs(1);
        for (int64_t ref : way.refs) {
            if (data.nodes.count(ref)) {
                if (runs.back().empty() || runs.back().back() != ref)
                    runs.back().push_back(ref);
            } else {
                warnings.push_back("way " + std::to_string(way.id) + ": node " + std::to_string(ref) +
                    " is not in the extract; the way is cut there");
                runs.emplace_back();
            }
        }
        for (const std::vector<int64_t>& run : runs) {
            size_t start = 0;
            double metres = 0;
            std::vector<std::pair<int64_t, int64_t>> middle;
            for (size_t i = 1; i < run.size(); ++i) {
                const mapwriter::OsmNode& a = data.nodes.at(run[i - 1]);
                const mapwriter::OsmNode& b = data.nodes.at(run[i]);
                metres += metresBetween(a, b);
                if (i + 1 < run.size() && !isJunction(run[i])) {
                    middle.push_back(stored(b));
                    continue;
                }
                mapwriter::NetworkRoad element;
                element.from = junctionOf(run[start]);
                element.to = junctionOf(run[i]);
                if (element.from >= network.nodes.size())
                    network.nodes.push_back(stored(data.nodes.at(run[start])));
                if (element.to >= network.nodes.size())
                    network.nodes.push_back(stored(b));
                element.middle = middle;
                element.length = uint32_t(std::clamp<long>(std::lround(metres), 1, (1 << 21) - 1));
                element.attributes = road.rules.attributes;
                // An element that ends at a barrier closed to cars is closed to them.
                if (barriers.count(run[start]) || barriers.count(run[i]))
                    element.attributes |= linkbits::motor;
                element.type = road.rules.roadType;
                element.nameRef = nameRef;
                element.oneWay = road.rules.direction != 0;
                Element made{way.id, run[start], run[i]};
                if (road.rules.direction < 0) {
                    std::swap(element.from, element.to);
                    std::reverse(element.middle.begin(), element.middle.end());
                    std::swap(made.from, made.to);
                }
                if (element.from != element.to || !element.middle.empty()) {
                    network.roads.push_back(element);
                    elements.push_back(made);
                }
                start = i;
                metres = 0;
                middle.clear();
            }
        }
    }
    if (network.roads.empty())
        return report;

    scene.routable = true;
    scene.precision = uint8_t(precision);
    scene.baseX = int32_t(minX);
    scene.baseY = int32_t(minY);
    scene.leafSize = 32;
    scene.childWidth = 20;
    mapwriter::GraphScene& g = scene.primary;
    g = {};
    g.version = scene.header.version >= 16 ? 16 : scene.header.version;
    std::set<uint32_t> attributes;
    uint32_t longest = 1;
    int64_t maxX = 0, maxY = 0;
    for (const auto& [x, y] : network.nodes)
        maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    for (const mapwriter::NetworkRoad& r : network.roads) {
        attributes.insert(r.attributes);
        longest = std::max(longest, r.length);
        for (const auto& [x, y] : r.middle)
            maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    g.attributes.assign(attributes.begin(), attributes.end());
    mapwriter::addRoadNetwork(scene, network);
    for (size_t r = 0; r < scene.records.size(); ++r)
        scene.records[r].roadClass = (network.roads[r].attributes >> 3) & 7;

    // Turn restrictions into forbidden turns at their via nodes.
    std::map<int64_t, std::vector<size_t>> elementsOfWay;
    for (size_t e = 0; e < elements.size(); ++e)
        elementsOfWay[elements[e].way].push_back(e);
    std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> byNode;
    for (const mapwriter::OsmRelation& relation : data.relations) {
        if (osmTag(relation.tags, "type") != "restriction")
            continue;
        const std::string label = "relation " + std::to_string(relation.id);
        std::string kind = osmTag(relation.tags, "restriction");
        if (kind.empty())
            kind = osmTag(relation.tags, "restriction:motorcar");
        if (kind.empty())
            continue;
        const std::string except = osmTag(relation.tags, "except");
        if (except.find("motorcar") != std::string::npos || except.find("motor_vehicle") != std::string::npos)
            continue;
        const bool only = kind.rfind("only_", 0) == 0;
        if (!only && kind.rfind("no_", 0) != 0) {
            warnings.push_back(label + ": restriction \"" + kind + "\" is not known; left out");
            continue;
        }
        int64_t from = 0, via = 0, to = 0;
        int viaCount = 0;
        bool viaWay = false;
        for (const mapwriter::OsmMember& m : relation.members) {
            if (m.role == "from" && m.type == 'w')
                from = m.ref;
            else if (m.role == "to" && m.type == 'w')
                to = m.ref;
            else if (m.role == "via" && m.type == 'n')
                via = m.ref, ++viaCount;
            else if (m.role == "via" && m.type == 'w')
                viaWay = true;
        }
        if (viaWay) {
            warnings.push_back(label + ": a restriction over a via way is not kept");
            continue;
        }
        if (from == 0 || to == 0 || viaCount != 1) {
            warnings.push_back(label + ": a restriction needs a from way, a via node and a to way; left out");
            continue;
        }
        auto node = junction.find(via);
        if (node == junction.end() || !elementsOfWay.count(from) || !elementsOfWay.count(to)) {
            warnings.push_back(label + ": its members are not roads of the extract; left out");
            continue;
        }
        // The links of the from way that arrive at the via node, and of the to way that leave
        // it, with their elements.
        std::vector<std::pair<uint32_t, size_t>> arriving, leaving;
        for (size_t e : elementsOfWay[from]) {
            const mapwriter::NetworkRoad& r = network.roads[e];
            if (elements[e].to == via)
                arriving.push_back({r.forward, e});
            else if (elements[e].from == via && !r.oneWay)
                arriving.push_back({r.backward, e});
        }
        for (size_t e : elementsOfWay[to]) {
            const mapwriter::NetworkRoad& r = network.roads[e];
            if (elements[e].from == via)
                leaving.push_back({r.forward, e});
            else if (elements[e].to == via && !r.oneWay)
                leaving.push_back({r.backward, e});
        }
        if (arriving.empty() || (leaving.empty() && !only)) {
            warnings.push_back(label + ": its ways do not meet at the via node in a drivable direction; left out");
            continue;
        }
        const uint32_t v = node->second;
        for (const auto& [in, inElement] : arriving) {
            if (!only) {
                // From a way onto itself: turning back on the same element only.
                for (const auto& [out, outElement] : leaving)
                    if (from != to || inElement == outElement)
                        byNode[v].insert({in, out});
                continue;
            }
            // Only this turn: every other link leaving the node is forbidden.
            for (uint32_t j = 0; j < g.nodes[v].links.size(); ++j) {
                const uint32_t out = mapwriter::linkIndexOf(g, v, j);
                bool allowed = false;
                for (const auto& [link, element] : leaving)
                    allowed = allowed || (link == out && (from != to || element == inElement));
                if (!allowed)
                    byNode[v].insert({in, out});
            }
        }
    }
    for (const auto& [v, turns] : byNode) {
        g.turnSets.emplace_back(turns.begin(), turns.end());
        g.nodes[v].transitionSet = uint32_t(g.turnSets.size());
        report.forbiddenTurns += uint32_t(turns.size());
    }
    if (!g.turnSets.empty())
        g.graphFlags |= 2;
    uint64_t links = 0;
    for (const mapwriter::GraphNodeScene& n : g.nodes)
        links += n.links.size();
    g.idWidth = std::max(bitsFor(network.nodes.size()), bitsFor(g.turnSets.size() + 1));
    g.turnWidth = bitsFor(links + 1);
    g.xWidth = bitsFor(uint64_t(maxX));
    g.yWidth = bitsFor(uint64_t(maxY));
    g.geometryWidth = 28;
    g.lengthWidth = bitsFor(longest);
    report.junctions = uint32_t(network.nodes.size());
    report.elements = uint32_t(network.roads.size());
    return report;
}

}
