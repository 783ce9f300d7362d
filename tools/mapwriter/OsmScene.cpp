#include "OsmScene.h"
#include "LineGeneralisation.h"
#include "RoadNetwork.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace mapwriter {

namespace {

// The parser's place: the element tags are added to, and the way being read.
struct OsmParse {
    OsmData data;
    OsmTags* tags = nullptr;
    OsmWay* way = nullptr;
    OsmRelation* relation = nullptr;
};

const char* attribute(const XML_Char** attributes, const char* name)
{
    for (int i = 0; attributes[i]; i += 2)
        if (std::string(attributes[i]) == name)
            return attributes[i + 1];
    return nullptr;
}

void XMLCALL onStart(void* user, const XML_Char* element, const XML_Char** attributes)
{
    OsmParse& data = *static_cast<OsmParse*>(user);
    const std::string name = element;
    if (name == "node") {
        const char* id = attribute(attributes, "id");
        const char* lat = attribute(attributes, "lat");
        const char* lon = attribute(attributes, "lon");
        if (!id || !lat || !lon)
            return;
        OsmNode& node = data.data.nodes[std::stoll(id)];
        node.lat = std::stod(lat);
        node.lon = std::stod(lon);
        data.tags = &node.tags;
    } else if (name == "way") {
        data.data.ways.emplace_back();
        data.way = &data.data.ways.back();
        if (const char* id = attribute(attributes, "id"))
            data.way->id = std::stoll(id);
        data.tags = &data.way->tags;
    } else if (name == "relation") {
        data.data.relations.emplace_back();
        data.relation = &data.data.relations.back();
        if (const char* id = attribute(attributes, "id"))
            data.relation->id = std::stoll(id);
        data.tags = &data.relation->tags;
    } else if (name == "member" && data.relation) {
        const char* type = attribute(attributes, "type");
        const char* ref = attribute(attributes, "ref");
        const char* role = attribute(attributes, "role");
        if (type && ref && (type[0] == 'n' || type[0] == 'w' || type[0] == 'r'))
            data.relation->members.push_back({type[0], std::stoll(ref), role ? role : ""});
    } else if (name == "nd" && data.way) {
        if (const char* ref = attribute(attributes, "ref"))
            data.way->refs.push_back(std::stoll(ref));
    } else if (name == "tag" && data.tags) {
        const char* k = attribute(attributes, "k");
        const char* v = attribute(attributes, "v");
        if (k && v)
            (*data.tags)[k] = v;
    }
}

void XMLCALL onEnd(void* user, const XML_Char* element)
{
    OsmParse& data = *static_cast<OsmParse*>(user);
    const std::string name = element;
    if (name == "node" || name == "way" || name == "relation") {
        data.tags = nullptr;
        data.way = nullptr;
        data.relation = nullptr;
    }
}

std::string tag(const OsmTags& tags, const char* key)
{
    return osmTag(tags, key);
}

// The "layer" tag of a way: 0 when absent or not a number in -5..5.
int layerOf(const OsmWay& way)
{
    const std::string value = tag(way.tags, "layer");
    if (value.empty() || value.size() > 2)
        return 0;
    char* end = nullptr;
    const long layer = std::strtol(value.c_str(), &end, 10);
    return *end == '\0' && layer >= -5 && layer <= 5 ? int(layer) : 0;
}

// Map units: 2^30 to 180 degrees.
int64_t mapUnits(double degrees)
{
    return std::clamp<int64_t>(int64_t(std::llround(degrees * 1073741824.0 / 180.0)), -(int64_t(1) << 30),
        (int64_t(1) << 30) - 1);
}

void parseOsm(const std::string& xml, OsmData& out)
{
    OsmParse data;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &data);
    XML_SetElementHandler(parser, onStart, onEnd);
    const bool parsed = XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_ERROR;
    const std::string error = parsed ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!parsed)
        throw std::runtime_error("OSM XML: " + error);
    out = std::move(data.data);
}

int32_t atPrecision(int64_t units, uint32_t precision)
{
    const int64_t step = int64_t(1) << (31 - precision);
    return int32_t(units >= 0 ? units / step : -((-units + step - 1) / step));
}

// Line types and classes of the highway kinds; the first six are main roads.
struct RoadKind {
    const char* value;
    uint16_t type;
    uint8_t roadClass;
};
// The road type the route assembly reads as a roundabout's ring.
constexpr uint32_t roundaboutRoadType = 12;

constexpr RoadKind roadKinds[] = {{"motorway", 1, 4}, {"trunk", 2, 3}, {"primary", 3, 3}, {"secondary", 4, 2},
    {"tertiary", 5, 2}, {"unclassified", 6, 1}, {"residential", 6, 1}, {"service", 7, 0}, {"living_street", 6, 0},
    {"track", 10, 0}, {"footway", 22, 0}, {"path", 22, 0}, {"cycleway", 22, 0}};
// The kinds the fixture scenes leave out and the map maker draws: links as their roads,
// the ways for walking as footways.
constexpr RoadKind moreRoadKinds[] = {{"motorway_link", 1, 4}, {"trunk_link", 2, 3}, {"primary_link", 3, 3},
    {"secondary_link", 4, 2}, {"tertiary_link", 5, 2}, {"road", 6, 1}, {"pedestrian", 22, 0}, {"steps", 22, 0},
    {"bridleway", 22, 0}, {"corridor", 22, 0}};

}

bool isOneWay(const OsmTags& tags)
{
    const std::string oneway = osmTag(tags, "oneway");
    if (oneway == "yes" || oneway == "1" || oneway == "true" || oneway == "-1")
        return true;
    if (oneway == "no" || oneway == "false" || oneway == "0")
        return false;
    const std::string highway = osmTag(tags, "highway");
    const std::string junction = osmTag(tags, "junction");
    return highway == "motorway" || highway == "motorway_link" || junction == "roundabout" || junction == "circular";
}

namespace {

// The points of a ring at a coarser precision: the closing points that came back onto the
// first are dropped; empty when fewer than three distinct points remain, as the ring then
// encloses nothing.
std::vector<std::pair<int32_t, int32_t>> coarserRing(std::vector<std::pair<int32_t, int32_t>> points)
{
    while (points.size() > 1 && points.back() == points.front())
        points.pop_back();
    std::vector<std::pair<int32_t, int32_t>> distinct = points;
    std::sort(distinct.begin(), distinct.end());
    if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 3)
        return {};
    return points;
}

// The area type of a closed way's or a multipolygon's tags; 0 for none. The map maker's
// drawing also takes river banks and water tags as water.
uint16_t areaType(const OsmTags& tags, bool fullDrawing)
{
    const std::string natural = osmTag(tags, "natural");
    const std::string landuse = osmTag(tags, "landuse");
    if (natural == "water")
        return 0x3C;
    if (fullDrawing && (osmTag(tags, "waterway") == "riverbank" || landuse == "reservoir" || landuse == "basin"))
        return 0x3C;
    if (landuse == "forest" || natural == "wood")
        return 0x50;
    if (osmTag(tags, "leisure") == "park" || landuse == "grass")
        return 0x17;
    if (!osmTag(tags, "building").empty())
        return 0x13;
    if (!landuse.empty())
        return 0x0C;
    return 0;
}

// The outer rings of a multipolygon relation as closed node lists: its outer ways joined
// end to end (inner rings are not drawn: the areas of the format have no holes). Chains that
// do not close, and members that are missing, are told in the warnings and left out.
std::vector<std::vector<int64_t>> outerRings(const OsmRelation& relation,
    const std::map<int64_t, const OsmWay*>& waysById, std::vector<std::string>* warnings)
{
    std::vector<std::vector<int64_t>> open;
    std::vector<std::vector<int64_t>> rings;
    for (const OsmMember& member : relation.members) {
        if (member.type != 'w' || member.role == "inner")
            continue;
        auto it = waysById.find(member.ref);
        if (it == waysById.end()) {
            if (warnings)
                warnings->push_back("relation " + std::to_string(relation.id) + ": member way " +
                    std::to_string(member.ref) + " is not in the extract");
            continue;
        }
        if (it->second->refs.size() < 2)
            continue;
        open.push_back(it->second->refs);
    }
    while (!open.empty()) {
        std::vector<int64_t> chain = std::move(open.back());
        open.pop_back();
        bool grew = true;
        while (chain.front() != chain.back() && grew) {
            grew = false;
            for (size_t i = 0; i < open.size(); ++i) {
                std::vector<int64_t>& part = open[i];
                if (part.front() == chain.back()) {
                    chain.insert(chain.end(), part.begin() + 1, part.end());
                } else if (part.back() == chain.back()) {
                    chain.insert(chain.end(), part.rbegin() + 1, part.rend());
                } else {
                    continue;
                }
                open.erase(open.begin() + long(i));
                grew = true;
                break;
            }
        }
        if (chain.front() == chain.back() && chain.size() > 3)
            rings.push_back(std::move(chain));
        else if (warnings)
            warnings->push_back("relation " + std::to_string(relation.id) + ": an outer ring does not close");
    }
    return rings;
}

using LevelPoints = std::vector<std::pair<int32_t, int32_t>>;

// A polygon clipped to the rectangle [x0, x1] x [y0, y1] (Sutherland-Hodgman; the window
// is convex, so every part of the polygon inside it is kept, joined along the window's edges).
LevelPoints clipRing(const LevelPoints& ring, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    std::vector<std::pair<double, double>> points(ring.begin(), ring.end());
    for (int edge = 0; edge < 4 && !points.empty(); ++edge) {
        auto inside = [&](const std::pair<double, double>& p) {
            return edge == 0 ? p.first >= x0 : edge == 1 ? p.first <= x1 : edge == 2 ? p.second >= y0 : p.second <= y1;
        };
        auto cross = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
            const double limit = edge == 0 ? x0 : edge == 1 ? x1 : edge == 2 ? y0 : y1;
            const bool vertical = edge < 2;
            const double t = vertical ? (limit - a.first) / (b.first - a.first) : (limit - a.second) / (b.second - a.second);
            return vertical ? std::pair<double, double>{limit, a.second + t * (b.second - a.second)}
                            : std::pair<double, double>{a.first + t * (b.first - a.first), limit};
        };
        std::vector<std::pair<double, double>> out;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            if (inside(a)) {
                out.push_back(a);
                if (!inside(b))
                    out.push_back(cross(a, b));
            } else if (inside(b)) {
                out.push_back(cross(a, b));
            }
        }
        points = std::move(out);
    }
    LevelPoints clipped;
    for (const auto& [x, y] : points) {
        const std::pair<int32_t, int32_t> q{int32_t(std::llround(x)), int32_t(std::llround(y))};
        if (clipped.empty() || clipped.back() != q)
            clipped.push_back(q);
    }
    while (clipped.size() > 1 && clipped.back() == clipped.front())
        clipped.pop_back();
    return clipped;
}

// A line cut into pieces of at most limit level units across, each starting where the
// last ended; segments longer than half the limit get points between.
std::vector<LevelPoints> cutLine(const LevelPoints& line, int64_t limit)
{
    LevelPoints dense;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0) {
            const int64_t dx = int64_t(line[i].first) - line[i - 1].first;
            const int64_t dy = int64_t(line[i].second) - line[i - 1].second;
            const int64_t steps = std::max(std::llabs(dx), std::llabs(dy)) / (limit / 2) + 1;
            for (int64_t k = 1; k < steps; ++k)
                dense.push_back({int32_t(line[i - 1].first + dx * k / steps), int32_t(line[i - 1].second + dy * k / steps)});
        }
        dense.push_back(line[i]);
    }
    std::vector<LevelPoints> pieces;
    LevelPoints piece;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const auto& p : dense) {
        if (!piece.empty()) {
            const int64_t nx0 = std::min<int64_t>(minX, p.first), nx1 = std::max<int64_t>(maxX, p.first);
            const int64_t ny0 = std::min<int64_t>(minY, p.second), ny1 = std::max<int64_t>(maxY, p.second);
            if (nx1 - nx0 <= limit && ny1 - ny0 <= limit) {
                piece.push_back(p);
                minX = nx0, maxX = nx1, minY = ny0, maxY = ny1;
                continue;
            }
            const auto last = piece.back();
            pieces.push_back(std::move(piece));
            piece = {last};
            minX = maxX = last.first;
            minY = maxY = last.second;
            minX = std::min<int64_t>(minX, p.first), maxX = std::max<int64_t>(maxX, p.first);
            minY = std::min<int64_t>(minY, p.second), maxY = std::max<int64_t>(maxY, p.second);
            piece.push_back(p);
            continue;
        }
        piece.push_back(p);
        minX = maxX = p.first;
        minY = maxY = p.second;
    }
    if (piece.size() >= 2)
        pieces.push_back(std::move(piece));
    return pieces;
}

// The cells of maps before version 19 hold objects at most 16 bits of level units across:
// wider lines are cut and wider areas clipped into tiles, each piece following its object
// in the level's order. The indexes that name objects of the levels are renumbered.
// Objects that need too many pieces are left off a level (the coarser ones still hold them).
void splitWideObjects(OwnMapScene& scene)
{
    constexpr int64_t limit = 60000;
    for (uint32_t l = 0; l < scene.objectLevels.size(); ++l) {
        std::vector<SceneObject>& objects = scene.objectLevels[l].objects;
        std::vector<uint32_t> renumbered(objects.size());
        std::vector<SceneObject> out;
        out.reserve(objects.size());
        bool changed = false;
        for (uint32_t i = 0; i < objects.size(); ++i) {
            SceneObject& o = objects[i];
            renumbered[i] = uint32_t(out.size());
            int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
            for (const auto& [x, y] : o.points) {
                minX = std::min<int64_t>(minX, x), maxX = std::max<int64_t>(maxX, x);
                minY = std::min<int64_t>(minY, y), maxY = std::max<int64_t>(maxY, y);
            }
            if (o.points.empty() || (maxX - minX <= limit && maxY - minY <= limit) || o.family == 0 || o.family == 3) {
                out.push_back(std::move(o));
                continue;
            }
            changed = true;
            if (o.family == 1) {
                for (LevelPoints& piece : cutLine(o.points, limit)) {
                    SceneObject part = o;
                    part.points = std::move(piece);
                    out.push_back(std::move(part));
                }
                continue;
            }
            // An area of more tiles than this (the land under a continent at street
            // precision) is left off the level; the coarser levels keep it.
            constexpr int64_t mostTiles = 4096;
            if (((maxX - minX) / limit + 1) * ((maxY - minY) / limit + 1) > mostTiles)
                continue;
            for (int64_t x = minX; x <= maxX; x += limit)
                for (int64_t y = minY; y <= maxY; y += limit) {
                    LevelPoints tile = clipRing(o.points, x, y, std::min(x + limit, maxX), std::min(y + limit, maxY));
                    if (tile.size() < 3)
                        continue;
                    SceneObject part = o;
                    part.points = std::move(tile);
                    out.push_back(std::move(part));
                }
        }
        objects = std::move(out);
        if (!changed)
            continue;
        for (SearchObjectScene& found : scene.searchObjects)
            if (found.level == l && found.object < renumbered.size())
                found.object = renumbered[found.object];
        for (StreetHousesScene& street : scene.houseIndex.streets)
            for (ObjectRefScene& house : street.houses)
                if (house.level == l && house.index < renumbered.size())
                    house.index = renumbered[house.index];
    }
}

// The places a map compiler keeps at its middle resolution.
bool isMiddlePlace(const std::string& place)
{
    return place == "city" || place == "town" || place == "village" || place == "suburb";
}

// The map maker's coarse levels above the middle one, coarsest first: the main roads each
// keeps (by rank: motorway 0, trunk 1, primary 2, secondary 3, tertiary 4), its precision
// and the scale code from which it is read. Each level's unit is about half a pixel of the
// finest view it is read at (view levels 17, 14 and 11: 300, 75 and 20 m a pixel), and its
// lines are simplified to about two thirds of a pixel there.
struct CoarseLevelPlan {
    int lastRank;
    uint8_t precision;
    uint8_t threshold;
};
constexpr CoarseLevelPlan coarsePlans[] = {{2, 18, 10}, {3, 20, 18}, {4, 22, 20}};
// The simplification's tolerance: points less than 1.4 of the level's units off their
// chord go (the square of the distance, in units squared).
constexpr int64_t coarseTolerance2 = 2;
// The shortest dangling line a coarse level keeps, in its units (four pixels).
constexpr double coarseStubLength = 8;

// A main road's ways on the coarse levels, before they are joined.
struct CoarseWay {
    SceneObject object;
    std::vector<int64_t> refs;
    int rank = 0;
    int layer = 0;
};

}

std::string osmTag(const OsmTags& tags, const char* key)
{
    auto it = tags.find(key);
    return it == tags.end() ? std::string() : it->second;
}

OsmData parseOsmXml(const std::string& xml)
{
    OsmData data;
    parseOsm(xml, data);
    return data;
}

std::u16string osmUtf16(const std::string& utf8)
{
    std::u16string out;
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Sequence length and the least code point of that length.
        const size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        uint32_t cp = length == 1 ? c : length == 2 ? c & 31u : length == 3 ? c & 15u : c & 7u;
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + k]);
            valid = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3Fu);
        }
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)))
            valid = false;
        if (!valid) {
            // A byte that starts no UTF-8 sequence stands for itself (Latin-1).
            out.push_back(char16_t(c));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += length;
    }
    return out;
}

namespace {

// Where two segments cross, in map units; false when they do not.
bool segmentsCross(const std::array<int64_t, 4>& a, const std::array<int64_t, 4>& b, int64_t& x, int64_t& y)
{
    const double rx = double(a[2] - a[0]), ry = double(a[3] - a[1]);
    const double sx = double(b[2] - b[0]), sy = double(b[3] - b[1]);
    const double d = rx * sy - ry * sx;
    if (d == 0)
        return false;
    const double qx = double(b[0] - a[0]), qy = double(b[1] - a[1]);
    const double t = (qx * sy - qy * sx) / d;
    const double u = (qx * ry - qy * rx) / d;
    if (t < 0 || t > 1 || u < 0 || u > 1)
        return false;
    x = a[0] + int64_t(std::llround(t * rx));
    y = a[1] + int64_t(std::llround(t * ry));
    return true;
}

// The segments of all streets by the squares of a grid they touch, for the crossings.
struct SegmentRef {
    uint32_t street;
    uint32_t segment;
};
class SegmentGrid {
public:
    explicit SegmentGrid(const std::vector<std::vector<std::array<int64_t, 4>>>& segments)
    {
        for (uint32_t s = 0; s < segments.size(); ++s)
            for (uint32_t i = 0; i < segments[s].size(); ++i)
                for (const int64_t key : keysOf(segments[s][i]))
                    m_cells[key].push_back({s, i});
        for (auto& [key, refs] : m_cells)
            std::sort(refs.begin(), refs.end(), [](const SegmentRef& a, const SegmentRef& b) {
                return a.street != b.street ? a.street < b.street : a.segment < b.segment;
            });
    }
    // The segments sharing a square with the segment, each once.
    std::vector<SegmentRef> near(const std::array<int64_t, 4>& g) const
    {
        std::vector<SegmentRef> out;
        for (const int64_t key : keysOf(g))
            if (auto it = m_cells.find(key); it != m_cells.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        std::sort(out.begin(), out.end(), [](const SegmentRef& a, const SegmentRef& b) {
            return a.street != b.street ? a.street < b.street : a.segment < b.segment;
        });
        out.erase(std::unique(out.begin(), out.end(),
                      [](const SegmentRef& a, const SegmentRef& b) {
                          return a.street == b.street && a.segment == b.segment;
                      }),
            out.end());
        return out;
    }

private:
    // Squares of 2^14 map units (about 300 m); a longer segment touches all squares of its box.
    static constexpr int shift = 14;
    static std::vector<int64_t> keysOf(const std::array<int64_t, 4>& g)
    {
        std::vector<int64_t> keys;
        const int64_t x0 = std::min(g[0], g[2]) >> shift, x1 = std::max(g[0], g[2]) >> shift;
        const int64_t y0 = std::min(g[1], g[3]) >> shift, y1 = std::max(g[1], g[3]) >> shift;
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y)
                keys.push_back(x * 1000003 + y);
        return keys;
    }
    std::unordered_map<int64_t, std::vector<SegmentRef>> m_cells;
};

// The house-number index of the streets: each street's house objects and, as house
// points, its crossings with the other named roads (the crossing road's name at the point
// where the two meet), in a version-4 "QTAI" block with the street and settlement tables.
// The streets all belong to the first settlement; the house objects are objects of level
// houseLevel.
void addStreetHouses(OwnMapScene& scene, uint32_t houseLevel, const std::vector<int32_t>& streetRefs,
    const std::vector<std::vector<std::array<int64_t, 4>>>& segments,
    const std::vector<std::pair<uint32_t, uint32_t>>& houseObjects, const std::vector<uint32_t>& streetSettlement)
{
    HouseIndexScene& index = scene.houseIndex;
    scene.withHouseIndex = true;
    index.version = 4;
    index.countBits = 8;
    index.positionBits = 24;
    index.pointCountBits = 1;
    // House points are stored in map units (the header's scale limit reads as precision 31).
    index.precision = 31;
    index.withStreetTables = true;
    index.tables.settlements.resize(scene.addressLevels.levels[3].size());
    // The streets come ordered by settlement: each settlement's run of them.
    for (uint32_t st = 0; st < streetRefs.size(); ++st) {
        StreetTablesScene::Settlement& settlement = index.tables.settlements.at(streetSettlement[st]);
        if (settlement.streetCount == 0)
            settlement.firstStreet = st;
        ++settlement.streetCount;
    }
    const SegmentGrid grid(segments);
    index.streets.reserve(index.streets.size() + streetRefs.size());
    for (uint32_t s = 0; s < streetRefs.size(); ++s) {
        StreetHousesScene street;
        street.offsetBits = 0;
        int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        for (const std::array<int64_t, 4>& g : segments[s]) {
            minX = std::min({minX, g[0], g[2]});
            maxX = std::max({maxX, g[0], g[2]});
            minY = std::min({minY, g[1], g[3]});
            maxY = std::max({maxY, g[1], g[3]});
        }
        for (const auto& [houseStreet, object] : houseObjects)
            if (houseStreet == s)
                street.houses.push_back({houseLevel, object});
        if (!segments[s].empty()) {
            street.minX = int32_t(minX);
            street.minY = int32_t(minY);
            street.maxX = int32_t(maxX);
            street.maxY = int32_t(maxY);
            street.xBits = bitLength(uint64_t(maxX - minX));
            street.yBits = bitLength(uint64_t(maxY - minY));
            // The first crossing with each other street, in the order of the segments (this
            // street's first, then the other's), from the segments sharing a grid square.
            std::map<uint32_t, std::pair<std::pair<size_t, size_t>, std::pair<int64_t, int64_t>>> first;
            for (size_t ia = 0; ia < segments[s].size(); ++ia) {
                const std::array<int64_t, 4>& a = segments[s][ia];
                for (const SegmentRef& ref : grid.near(a)) {
                    if (ref.street == s)
                        continue;
                    auto known = first.find(ref.street);
                    const std::pair<size_t, size_t> order{ia, ref.segment};
                    if (known != first.end() && known->second.first < order)
                        continue;
                    int64_t x = 0, y = 0;
                    if (!segmentsCross(a, segments[ref.street][ref.segment], x, y))
                        continue;
                    first[ref.street] = {order, {x, y}};
                }
            }
            for (const auto& [other, crossing] : first) {
                const int64_t x = std::clamp(crossing.second.first, minX, maxX);
                const int64_t y = std::clamp(crossing.second.second, minY, maxY);
                HousePointScene point;
                point.nameRef = streetRefs[other];
                point.x1 = point.x2 = uint32_t(x - minX);
                point.y1 = point.y2 = uint32_t(y - minY);
                street.points.push_back(point);
            }
        } else {
            street.xBits = street.yBits = 0;
        }
        index.streets.push_back(std::move(street));
    }
}

}

OwnMapScene osmScene(const std::string& xml, uint32_t version, bool compilerLevels)
{
    OsmSceneOptions options;
    options.version = version;
    options.compilerLevels = compilerLevels;
    return osmScene(parseOsmXml(xml), options);
}

OwnMapScene osmScene(const OsmData& data, const OsmSceneOptions& options)
{
    const uint32_t version = options.version;
    const bool compilerLevels = options.compilerLevels;
    if (compilerLevels && version < 18)
        throw std::invalid_argument("the compiler's object levels need version 18 or 19");

    OwnMapScene scene;
    scene.header.version = version;
    std::vector<std::u16string> names;
    std::unordered_map<std::u16string, int32_t> nameIndex;
    auto nameRef = [&](const std::map<std::string, std::string>& tags) -> int32_t {
        const std::string name = tag(tags, "name");
        if (name.empty())
            return -1;
        const std::u16string text = osmUtf16(name);
        auto [it, fresh] = nameIndex.try_emplace(text, int32_t(names.size()));
        if (fresh)
            names.push_back(text);
        return it->second;
    };
    ObjectLevelScene coarse;
    // Tree coordinates reach 2^25 in x and 2^24 in y: precision 26 covers the world.
    coarse.precision = 22;
    coarse.threshold = 10;
    coarse.cellSize = 512;
    ObjectLevelScene fine;
    fine.precision = 26;
    fine.threshold = 20;
    fine.cellSize = 2048;
    // Read at view levels 8 to 10 (scale codes 22 and 23); the fine level then only up to
    // view level 7 (code 24), and the coarse level takes the codes below 22.
    ObjectLevelScene middle;
    middle.precision = 22;
    middle.threshold = 22;
    middle.cellSize = 512;
    if (compilerLevels)
        fine.threshold = 24;
    // The map maker's coarse levels (the fixture scenes keep the one coarse level): fewer
    // road classes the coarser the level, ways of one road joined, lines simplified.
    const bool generalised = compilerLevels && options.fullDrawing;
    std::vector<ObjectLevelScene> coarseLevels;
    if (generalised) {
        for (const CoarseLevelPlan& plan : coarsePlans) {
            ObjectLevelScene level;
            level.precision = plan.precision;
            level.threshold = plan.threshold;
            level.cellSize = 512;
            coarseLevels.push_back(level);
        }
    } else {
        coarseLevels.push_back(coarse);
    }
    std::vector<CoarseWay> coarseWays;
    // The fine level's place among the levels, for the indexes that name its objects.
    const uint32_t fineLevel = uint32_t(coarseLevels.size()) + (compilerLevels ? 1 : 0);
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    // The streets of the named places' addresses, and their house numbers {street, name}.
    std::vector<std::string> streets;
    std::vector<int32_t> streetRefs;
    std::vector<std::pair<uint32_t, int32_t>> houses;
    int32_t townRef = -1;
    // The settlements of the address levels (the first town or city first) and the names
    // of the levels above them, from the first town's "is_in:*" tags.
    std::vector<int32_t> settlements;
    int32_t countryRef = -1, regionRef = -1, districtRef = -1;
    // Where the settlements' place nodes lie, in map units.
    std::vector<std::pair<int64_t, int64_t>> settlementPoints;
    // The named points of interest of the fine level.
    std::vector<SearchObjectScene> searchObjects;
    // The street of every fine-level object that carries a house number: {street, object}.
    std::vector<std::pair<uint32_t, uint32_t>> houseObjects;
    // The named roads' segments in map units, by street.
    std::vector<std::vector<std::array<int64_t, 4>>> streetSegments;
    std::unordered_map<std::string, uint32_t> streetIndex;
    auto streetOf = [&](const std::string& street) {
        auto [known, fresh] = streetIndex.try_emplace(street, uint32_t(streets.size()));
        if (fresh) {
            streets.push_back(street);
            std::map<std::string, std::string> tags;
            tags["name"] = street;
            streetRefs.push_back(nameRef(tags));
            streetSegments.emplace_back();
        }
        return known->second;
    };
    auto pointsOf = [&](const std::vector<int64_t>& refs, uint32_t precision) {
        std::vector<std::pair<int32_t, int32_t>> points;
        for (int64_t ref : refs) {
            auto it = data.nodes.find(ref);
            if (it == data.nodes.end())
                continue;
            const std::pair<int32_t, int32_t> p{atPrecision(mapUnits(it->second.lon), precision),
                atPrecision(mapUnits(it->second.lat), precision)};
            if (points.empty() || points.back() != p)
                points.push_back(p);
        }
        return points;
    };
    for (const auto& [id, node] : data.nodes) {
        minX = std::min(minX, mapUnits(node.lon));
        maxX = std::max(maxX, mapUnits(node.lon));
        minY = std::min(minY, mapUnits(node.lat));
        maxY = std::max(maxY, mapUnits(node.lat));
        const std::string place = tag(node.tags, "place");
        const std::string amenity = tag(node.tags, "amenity");
        uint16_t type = 0;
        if (place == "city")
            type = 0x0100;
        else if (place == "town")
            type = 0x0200;
        else if (!place.empty())
            type = 0x0300;
        else if (amenity == "fuel")
            type = 0x2F01;
        else if (amenity == "restaurant")
            type = 0x2A00;
        else if (amenity == "cafe")
            type = 0x2A0E;
        else if (amenity == "pharmacy")
            type = 0x2E05;
        else if (amenity == "parking")
            type = 0x2F0B;
        else if (!amenity.empty() || !tag(node.tags, "shop").empty() || !tag(node.tags, "tourism").empty())
            type = 0x2F00;
        if (type == 0)
            continue;
        if ((place == "town" || place == "city") && townRef < 0) {
            townRef = nameRef(node.tags);
            settlements.insert(settlements.begin(), townRef);
            settlementPoints.insert(settlementPoints.begin(), {mapUnits(node.lon), mapUnits(node.lat)});
            const auto& townTags = node.tags;
            auto named = [&](const char* key) {
                std::map<std::string, std::string> tags;
                tags["name"] = tag(townTags, key);
                return nameRef(tags);
            };
            countryRef = named("is_in:country");
            regionRef = named("is_in:state");
            districtRef = named("is_in:county");
        } else if (place == "town" || place == "city" || place == "village") {
            settlements.push_back(nameRef(node.tags));
            settlementPoints.push_back({mapUnits(node.lon), mapUnits(node.lat)});
        }
        SceneObject point;
        point.family = 0;
        point.type = type;
        point.nameRef = nameRef(node.tags);
        const std::string street = tag(node.tags, "addr:street");
        if (!street.empty() && point.nameRef >= 0) {
            const uint32_t known = streetOf(street);
            point.hasAttributes = true;
            point.attributes[0] = known + 1;
            std::map<std::string, std::string> number;
            number["name"] = tag(node.tags, "addr:housenumber");
            const int32_t numberRef = nameRef(number);
            if (numberRef >= 0) {
                point.texts = {numberRef};
                houses.emplace_back(known, numberRef);
                // The land goes in front of the level's objects.
                houseObjects.emplace_back(known, uint32_t(fine.objects.size()) + 1);
            }
        }
        const std::vector<int64_t> ref{id};
        point.points = pointsOf(ref, fine.precision);
        // The named places of interest go to the search index (the land goes in front).
        if (place.empty() && point.nameRef >= 0)
            searchObjects.push_back(
                {fineLevel, uint32_t(fine.objects.size()) + 1, names[size_t(point.nameRef)], 1033});
        fine.objects.push_back(point);
        // The named places of interest stay at the town zooms of the middle level; the
        // unnamed small points leave them.
        if (compilerLevels && (isMiddlePlace(place) || (place.empty() && point.nameRef >= 0))) {
            point.points = pointsOf(ref, middle.precision);
            middle.objects.push_back(point);
        }
        if (!place.empty())
            for (ObjectLevelScene& level : coarseLevels) {
                point.points = pointsOf(ref, level.precision);
                level.objects.push_back(point);
            }
    }
    // Records of a level draw in their order, and the format keeps no layer: the ways go
    // in by their "layer" tag, so a bridge is written (and drawn) after what it crosses.
    std::vector<const OsmWay*> ways;
    for (const OsmWay& way : data.ways)
        ways.push_back(&way);
    // The map maker's drawing: the outer rings of multipolygons as closed ways with the
    // relation's tags.
    std::vector<OsmWay> rings;
    if (options.fullDrawing) {
        std::map<int64_t, const OsmWay*> waysById;
        for (const OsmWay& way : data.ways)
            waysById.emplace(way.id, &way);
        for (const OsmRelation& relation : data.relations) {
            if (tag(relation.tags, "type") != "multipolygon" || areaType(relation.tags, true) == 0)
                continue;
            for (std::vector<int64_t>& ring : outerRings(relation, waysById, options.warnings)) {
                OsmWay way;
                way.id = -relation.id;
                way.refs = std::move(ring);
                way.tags = relation.tags;
                way.tags.erase("type");
                rings.push_back(std::move(way));
            }
        }
        for (const OsmWay& way : rings)
            ways.push_back(&way);
    }
    std::stable_sort(ways.begin(), ways.end(),
        [](const OsmWay* a, const OsmWay* b) { return layerOf(*a) < layerOf(*b); });
    for (const OsmWay* wayPointer : ways) {
        const OsmWay& way = *wayPointer;
        const bool closed = way.refs.size() > 3 && way.refs.front() == way.refs.back();
        SceneObject o;
        o.nameRef = nameRef(way.tags);
        bool main = false;
        int rank = 0;
        // Footways, paths and cycleways are left off the middle level.
        bool footway = false;
        const std::string highway = tag(way.tags, "highway");
        if (!highway.empty()) {
            const RoadKind* kind = nullptr;
            for (const RoadKind& k : roadKinds)
                if (highway == k.value)
                    kind = &k;
            if (!kind && options.fullDrawing)
                for (const RoadKind& k : moreRoadKinds)
                    if (highway == k.value)
                        kind = &k;
            if (!kind)
                continue;
            o.family = 1;
            o.type = kind->type;
            o.roadClass = kind->roadClass;
            o.direction = tag(way.tags, "oneway") == "yes" || (options.fullDrawing && isOneWay(way.tags));
            main = kind >= roadKinds && kind - roadKinds < 5;
            if (main)
                rank = int(kind - roadKinds);
            footway = kind->type == 22;
        } else if (!tag(way.tags, "railway").empty()) {
            o.family = 1;
            o.type = 0x14;
        } else if (!tag(way.tags, "waterway").empty() &&
                   !(closed && options.fullDrawing && areaType(way.tags, true) == 0x3C)) {
            // A riverbank (a closed way or a multipolygon's ring) is the river's water area,
            // not a line along its banks.
            o.family = 1;
            o.type = 0x1F;
        } else if (closed) {
            o.family = 2;
            o.type = areaType(way.tags, options.fullDrawing);
            if (o.type == 0)
                continue;
        } else {
            continue;
        }
        std::vector<int64_t> refs = way.refs;
        if (o.family == 2)
            refs.pop_back();
        o.points = pointsOf(refs, fine.precision);
        if (o.points.size() < 2 || (o.family == 2 && o.points.size() < 3))
            continue;
        const std::string name = tag(way.tags, "name");
        if (!highway.empty() && !name.empty()) {
            std::vector<std::array<int64_t, 4>>& segments = streetSegments[streetOf(name)];
            for (size_t i = 0; i + 1 < refs.size(); ++i) {
                auto a = data.nodes.find(refs[i]);
                auto b = data.nodes.find(refs[i + 1]);
                if (a != data.nodes.end() && b != data.nodes.end())
                    segments.push_back({mapUnits(a->second.lon), mapUnits(a->second.lat), mapUnits(b->second.lon),
                        mapUnits(b->second.lat)});
            }
        }
        // A building with an address is a house of its street, numbered by its text.
        const std::string houseStreet = tag(way.tags, "addr:street");
        const std::string houseNumber = tag(way.tags, "addr:housenumber");
        if (o.family == 2 && !houseStreet.empty() && !houseNumber.empty()) {
            const uint32_t street = streetOf(houseStreet);
            std::map<std::string, std::string> number;
            number["name"] = houseNumber;
            o.hasAttributes = true;
            o.attributes[0] = street + 1;
            o.texts = {nameRef(number)};
            houses.emplace_back(street, o.texts[0]);
            houseObjects.emplace_back(street, uint32_t(fine.objects.size()) + 1);
        }
        fine.objects.push_back(o);
        // The coarser levels: rings that enclose nothing there are left off them.
        auto coarser = [&](ObjectLevelScene& level, bool simplified) {
            o.points = pointsOf(refs, level.precision);
            if (simplified && o.points.size() > 2) {
                // A ring is simplified closed, so that its first point may go too.
                o.points.push_back(o.points.front());
                o.points = simplifyLine(o.points, coarseTolerance2);
                o.points.pop_back();
            }
            if (compilerLevels && o.family == 2)
                o.points = coarserRing(o.points);
            if (o.points.size() >= 2)
                level.objects.push_back(o);
        };
        const bool building = o.family == 2 && o.type == 0x13;
        if (compilerLevels && !footway && !building)
            coarser(middle, false);
        if (generalised && main) {
            // Joined and simplified below, once every way is known.
            coarseWays.push_back({o, refs, rank, layerOf(way)});
        } else if (main || (o.family == 2 && o.type == 0x3C)) {
            for (ObjectLevelScene& level : coarseLevels)
                coarser(level, generalised);
        }
    }
    if (generalised) {
        // Ways of one road (kind, name, layer and one-way flag) joined where exactly two of
        // them meet, then put on each coarse level that keeps their class.
        std::vector<JoinableLine> joinable;
        for (const CoarseWay& way : coarseWays) {
            const SceneObject& o = way.object;
            JoinableLine line;
            line.key = uint64_t(o.type) | uint64_t(o.roadClass) << 16 | uint64_t(o.direction) << 24 |
                uint64_t(way.layer + 8) << 28 | uint64_t(uint32_t(o.nameRef)) << 32;
            line.first = way.refs.front();
            line.last = way.refs.back();
            line.directed = o.direction != 0;
            joinable.push_back(line);
        }
        const std::vector<LineChain> chains = joinLines(joinable);
        std::vector<std::vector<int64_t>> chainRefs;
        for (const LineChain& chain : chains) {
            std::vector<int64_t> refs;
            for (const auto& [way, reversed] : chain) {
                const std::vector<int64_t>& part = coarseWays[way].refs;
                if (reversed)
                    refs.insert(refs.end(), part.rbegin() + (refs.empty() ? 0 : 1), part.rend());
                else
                    refs.insert(refs.end(), part.begin() + (refs.empty() ? 0 : 1), part.end());
            }
            chainRefs.push_back(std::move(refs));
        }
        for (size_t l = 0; l < coarseLevels.size(); ++l) {
            ObjectLevelScene& level = coarseLevels[l];
            // How many of the level's lines pass each node: a line end that no other line
            // of the level passes is a dangling end.
            std::unordered_map<int64_t, uint32_t> passing;
            for (size_t c = 0; c < chains.size(); ++c)
                if (coarseWays[chains[c].front().first].rank <= coarsePlans[l].lastRank) {
                    std::vector<int64_t> nodes = chainRefs[c];
                    std::sort(nodes.begin(), nodes.end());
                    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
                    for (int64_t node : nodes)
                        ++passing[node];
                }
            for (size_t c = 0; c < chains.size(); ++c) {
                const CoarseWay& head = coarseWays[chains[c].front().first];
                if (head.rank > coarsePlans[l].lastRank)
                    continue;
                SceneObject o = head.object;
                o.points = simplifyLine(pointsOf(chainRefs[c], level.precision), coarseTolerance2);
                if (o.points.size() < 2)
                    continue;
                // A short line that dangles (one of its ends meets no other line of the
                // level) is left off: a few pixels of road ink by itself say nothing there.
                double length = 0;
                for (size_t i = 1; i < o.points.size(); ++i)
                    length += std::hypot(double(o.points[i].first - o.points[i - 1].first),
                        double(o.points[i].second - o.points[i - 1].second));
                const bool dangles = passing[chainRefs[c].front()] < 2 || passing[chainRefs[c].back()] < 2;
                if (dangles && length < coarseStubLength)
                    continue;
                level.objects.push_back(std::move(o));
            }
        }
    }
    if (data.nodes.empty())
        throw std::runtime_error("OSM XML: no nodes");

    // The land under everything, on every level.
    std::vector<ObjectLevelScene*> allLevels;
    for (ObjectLevelScene& level : coarseLevels)
        allLevels.push_back(&level);
    allLevels.push_back(&middle);
    allLevels.push_back(&fine);
    for (ObjectLevelScene* level : allLevels) {
        SceneObject land;
        land.family = 4;
        land.type = 75;
        const uint32_t p = level->precision;
        land.points = {{atPrecision(minX, p), atPrecision(minY, p)}, {atPrecision(maxX, p), atPrecision(minY, p)},
            {atPrecision(maxX, p), atPrecision(maxY, p)}, {atPrecision(minX, p), atPrecision(maxY, p)}};
        level->objects.insert(level->objects.begin(), land);
    }
    const int64_t margin = 1 << 10;
    // Doubled map units, held in 32 bits at the antimeridian and the poles.
    const auto doubled = [](int64_t units) { return int32_t(std::clamp<int64_t>(units * 2, INT32_MIN, INT32_MAX)); };
    scene.header.minX2 = doubled(minX - margin);
    scene.header.minY2 = doubled(minY - margin);
    scene.header.maxX2 = doubled(maxX + margin);
    scene.header.maxY2 = doubled(maxY + margin);
    scene.header.scaleLimit = 0xFFFF;
    scene.objectLevels = std::move(coarseLevels);
    if (compilerLevels)
        scene.objectLevels.push_back(std::move(middle));
    scene.objectLevels.push_back(std::move(fine));
    scene.objectLeafSize = 16;
    // With the map maker's drawing, the named municipal boundaries are the areas of their
    // settlements (a settlement of the boundary's name, or a new one at its middle).
    std::vector<std::vector<std::vector<std::pair<int64_t, int64_t>>>> settlementAreas(settlements.size());
    if (options.fullDrawing && !streets.empty() && settlementPoints.size() == settlements.size()) {
        std::map<int64_t, const OsmWay*> waysById;
        for (const OsmWay& way : data.ways)
            waysById.emplace(way.id, &way);
        for (const OsmRelation& relation : data.relations) {
            const std::string level = tag(relation.tags, "admin_level");
            if (tag(relation.tags, "boundary") != "administrative" || tag(relation.tags, "name").empty() ||
                !(level == "7" || level == "8" || level == "9" || level == "10"))
                continue;
            std::vector<std::vector<std::pair<int64_t, int64_t>>> areas;
            for (const std::vector<int64_t>& ring : outerRings(relation, waysById, nullptr)) {
                std::vector<std::pair<int64_t, int64_t>> points;
                for (int64_t ref : ring)
                    if (auto it = data.nodes.find(ref); it != data.nodes.end())
                        points.push_back({mapUnits(it->second.lon), mapUnits(it->second.lat)});
                if (points.size() >= 3)
                    areas.push_back(std::move(points));
            }
            if (areas.empty())
                continue;
            const int32_t ref = nameRef(relation.tags);
            size_t k = std::find(settlements.begin(), settlements.end(), ref) - settlements.begin();
            if (k == settlements.size()) {
                settlements.push_back(ref);
                // At the mean of its first ring's points.
                int64_t sx = 0, sy = 0;
                for (const auto& [x, y] : areas.front())
                    sx += x, sy += y;
                const int64_t n = int64_t(areas.front().size());
                settlementPoints.push_back({sx / n, sy / n});
                settlementAreas.emplace_back();
            }
            for (auto& area : areas)
                settlementAreas[k].push_back(std::move(area));
        }
    }
    // The country and the settlement the data does not name, before the names are written.
    if (!streets.empty()) {
        if (countryRef < 0 && !options.countryName.empty()) {
            std::map<std::string, std::string> tags;
            tags["name"] = options.countryName;
            countryRef = nameRef(tags);
        }
        if (settlements.empty() && !options.placeName.empty()) {
            std::map<std::string, std::string> tags;
            tags["name"] = options.placeName;
            settlements.push_back(nameRef(tags));
        }
    }
    if (!names.empty()) {
        scene.withNames = true;
        NameLanguageScene language;
        language.language = 1033;
        // The second group holds the map's title, after every object name.
        language.groups = {{{{0, names}}}, {{{0, {options.title}}}}};
        scene.names.languages = {language};
        scene.nameTexts = names;
        scene.nameTexts.push_back(options.title);
    }
    scene.title = options.title;
    if (version >= 18 && !searchObjects.empty()) {
        // The search index lists the places of interest in units of the fine level: its
        // shift is the scale limit's low byte. The whole word stays above 31, which these
        // versions read as map-unit precision (the house points).
        // The type index's trees count their records in a width it stores: wide enough for
        // every place (12 bits, the writer's default, up to 4,095).
        uint32_t countBits = 12;
        while ((uint64_t(1) << countBits) <= searchObjects.size())
            ++countBits;
        scene.typeIndexOptions.extraBits = countBits;
        scene.searchObjects = std::move(searchObjects);
        scene.header.scaleLimit = uint16_t(0xFF00 | fine.precision);
    }
    // The settlement of each street: the first one, or with the map maker's drawing the
    // nearest place node to the street's first segment. The streets are then ordered by
    // settlement, as the settlement table lists them.
    std::vector<uint32_t> streetSettlement(streets.size(), 0);
    if (options.fullDrawing && settlementPoints.size() > 1 && settlementPoints.size() == settlements.size()) {
        for (uint32_t st = 0; st < streets.size(); ++st) {
            if (streetSegments[st].empty())
                continue;
            const auto& g = streetSegments[st].front();
            const double x = double(g[0] + g[2]) / 2, y = double(g[1] + g[3]) / 2;
            // Inside a settlement's boundary (even-odd over its rings), else the nearest place.
            bool inside = false;
            for (uint32_t k = 0; k < settlementAreas.size() && !inside; ++k)
                for (const auto& ring : settlementAreas[k]) {
                    bool odd = false;
                    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
                        const double xi = double(ring[i].first), yi = double(ring[i].second);
                        const double xj = double(ring[j].first), yj = double(ring[j].second);
                        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                            odd = !odd;
                    }
                    if (odd) {
                        streetSettlement[st] = k;
                        inside = true;
                        break;
                    }
                }
            if (inside)
                continue;
            double best = 0;
            for (uint32_t k = 0; k < settlementPoints.size(); ++k) {
                const double dx = x - double(settlementPoints[k].first), dy = y - double(settlementPoints[k].second);
                const double d = dx * dx + dy * dy;
                if (k == 0 || d < best)
                    best = d, streetSettlement[st] = k;
            }
        }
        std::vector<uint32_t> order(streets.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return streetSettlement[a] < streetSettlement[b]; });
        std::vector<uint32_t> renumbered(order.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            renumbered[order[i]] = i;
        auto permuted = [&](auto& list) {
            auto copy = list;
            for (uint32_t i = 0; i < order.size(); ++i)
                list[i] = copy[order[i]];
        };
        permuted(streets);
        permuted(streetRefs);
        permuted(streetSegments);
        permuted(streetSettlement);
        for (auto& house : houses)
            house.first = renumbered[house.first];
        for (auto& house : houseObjects)
            house.first = renumbered[house.first];
        for (ObjectLevelScene& level : scene.objectLevels)
            for (SceneObject& o : level.objects)
                if (o.hasAttributes && o.attributes[0] >= 1 && o.attributes[0] <= renumbered.size())
                    o.attributes[0] = renumbered[o.attributes[0] - 1] + 1;
    }
    if (!streets.empty()) {
        // The addresses: a country, a region and a district (named by the first town's
        // "is_in:*" tags) above the settlements on level 3, every named road and every
        // "addr:street" a street below the first town on level 4 (the objects' address
        // values count from there) and again, by name, on level 5 (the street level the
        // searches list). A place's attribute value is its street's entry + 1; its house
        // number is the first text of its text block.
        scene.addressBlock = true;
        scene.withAddressLevels = true;
        AddressLevelsScene& levels = scene.addressLevels;
        levels.richer = version >= 18;
        // Present levels: the settlement only (below the country the atlas lists the
        // settlements directly); the settlement is shown and kept.
        constexpr uint32_t addressScheme = 0x444;
        levels.levels[0] = {{0, countryRef, addressScheme}};
        levels.levels[1] = {{0, regionRef, 0}};
        levels.levels[2] = {{0, districtRef, 0}};
        if (settlements.empty())
            settlements.push_back(townRef);
        for (int32_t settlement : settlements)
            levels.levels[3].push_back({0, settlement, 0});
        for (uint32_t i = 0; i < streetRefs.size(); ++i)
            levels.levels[4].push_back({streetSettlement[i], streetRefs[i], 0});
        if (version >= 18)
            for (uint32_t i = 0; i < streetRefs.size(); ++i)
                levels.levels[5].push_back({i, streetRefs[i], 0});
        if (!houses.empty()) {
            scene.header.flags |= 1u << 18;
            // The length code's width: two symbols (0 and one length) have one-bit codes.
            const uint32_t idWidth = nameIdWidth(scene);
            std::vector<uint32_t> symbols = {0, 1 + idWidth};
            const uint32_t codeBits = tableCodes(symbols).front().length;
            for (ObjectLevelScene& level : scene.objectLevels)
                for (SceneObject& o : level.objects)
                    if (!o.texts.empty())
                        o.textBits = codeBits + idWidth;
        }
        if (version >= 18)
            addStreetHouses(scene, fineLevel, streetRefs, streetSegments, houseObjects, streetSettlement);
    }
    if (version < 19)
        splitWideObjects(scene);
    return scene;
}

OwnMapScene osmStreetScene(const std::string& xml)
{
    OsmData data;
    parseOsm(xml, data);
    // Stored coordinates at precision 24: map units / 128.
    std::map<int64_t, uint32_t> nodeIndex;
    std::ostringstream text;
    auto nodeOf = [&](int64_t ref) -> int64_t {
        auto known = nodeIndex.find(ref);
        if (known != nodeIndex.end())
            return known->second;
        auto it = data.nodes.find(ref);
        if (it == data.nodes.end())
            return -1;
        const uint32_t index = uint32_t(nodeIndex.size());
        nodeIndex.emplace(ref, index);
        text << "node " << atPrecision(mapUnits(it->second.lon), 24) << " " << atPrecision(mapUnits(it->second.lat), 24)
             << "\n";
        return index;
    };
    std::vector<std::u16string> names;
    std::vector<int32_t> roadNames;
    std::vector<bool> roundabout;
    std::ostringstream roads;
    for (const OsmWay& way : data.ways) {
        if (tag(way.tags, "highway").empty())
            continue;
        int32_t nameRef = -1;
        const std::string name = tag(way.tags, "name");
        if (!name.empty()) {
            const std::u16string t = osmUtf16(name);
            auto it = std::find(names.begin(), names.end(), t);
            nameRef = int32_t(it - names.begin());
            if (it == names.end())
                names.push_back(t);
        }
        // A roundabout is driven one way, in the order of its nodes.
        const bool ring = tag(way.tags, "junction") == "roundabout";
        const bool oneWay = ring || tag(way.tags, "oneway") == "yes";
        for (size_t i = 0; i + 1 < way.refs.size(); ++i) {
            const int64_t a = nodeOf(way.refs[i]), b = nodeOf(way.refs[i + 1]);
            if (a < 0 || b < 0 || a == b)
                continue;
            const OsmNode& na = data.nodes.at(way.refs[i]);
            const OsmNode& nb = data.nodes.at(way.refs[i + 1]);
            const double c = std::cos((na.lat + nb.lat) / 2 * 3.14159265358979 / 180);
            const double metres = std::hypot((nb.lon - na.lon) * c, nb.lat - na.lat) * 111319.49;
            roads << "road " << a << " " << b << " " << (oneWay ? 1 : 0) << " 27 " << std::max<long>(1, std::lround(metres))
                  << "\n";
            roadNames.push_back(nameRef);
            roundabout.push_back(ring);
        }
    }
    text << roads.str();
    OwnMapScene scene = networkMapScene(text.str());
    for (size_t r = 0; r < scene.records.size() && r < roadNames.size(); ++r) {
        scene.records[r].nameRef = roadNames[r];
        if (roundabout[r])
            scene.records[r].type = roundaboutRoadType;
    }
    if (!names.empty()) {
        scene.withNames = true;
        NameLanguageScene language;
        language.language = 1033;
        language.groups = {{{{0, names}}}};
        scene.names.languages = {language};
        scene.nameTexts = names;
    }
    return scene;
}

namespace {

// The turn classes of one lane of a "turn:lanes" value: bit 0 left, 1 through, 2 right.
uint32_t laneTurnClasses(const std::string& lane)
{
    uint32_t classes = 0;
    size_t at = 0;
    while (at <= lane.size()) {
        size_t end = lane.find(';', at);
        if (end == std::string::npos)
            end = lane.size();
        const std::string turn = lane.substr(at, end - at);
        if (turn == "left" || turn == "slight_left" || turn == "sharp_left")
            classes |= 1;
        else if (turn == "through" || turn == "merge_to_left" || turn == "merge_to_right" || turn.empty() ||
            turn == "none")
            classes |= 2;
        else if (turn == "right" || turn == "slight_right" || turn == "sharp_right")
            classes |= 4;
        at = end + 1;
    }
    return classes;
}

std::vector<uint32_t> laneTurns(const std::string& value)
{
    std::vector<uint32_t> lanes;
    if (value.empty())
        return lanes;
    size_t at = 0;
    while (true) {
        const size_t end = value.find('|', at);
        lanes.push_back(laneTurnClasses(value.substr(at, end == std::string::npos ? std::string::npos : end - at)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lanes;
}

uint32_t laneCount(const std::string& value)
{
    if (value.empty())
        return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value.c_str(), &end, 10);
    return *end == 0 && n <= 16 ? uint32_t(n) : 0;
}

}  // namespace

RoadSketch osmLaneSketch(const std::string& xml)
{
    OsmData data;
    parseOsm(xml, data);
    RoadSketch sketch;
    std::map<int64_t, uint32_t> nodeIndex;
    auto nodeOf = [&](int64_t ref) -> int64_t {
        auto known = nodeIndex.find(ref);
        if (known != nodeIndex.end())
            return known->second;
        auto it = data.nodes.find(ref);
        if (it == data.nodes.end())
            return -1;
        const int32_t x = atPrecision(mapUnits(it->second.lon), 24);
        const int32_t y = atPrecision(mapUnits(it->second.lat), 24);
        if (x < 0 || y < 0)
            throw std::runtime_error("a node outside the layer's coordinate range");
        const uint32_t index = uint32_t(sketch.nodes.size());
        nodeIndex.emplace(ref, index);
        sketch.nodes.push_back({uint32_t(x), uint32_t(y)});
        return index;
    };
    struct WayRoads {
        std::vector<uint32_t> roads;
        std::vector<uint32_t> turns;
    };
    std::vector<WayRoads> ways;
    for (const OsmWay& way : data.ways) {
        if (tag(way.tags, "highway").empty())
            continue;
        int32_t nameRef = -1;
        const std::string name = tag(way.tags, "name");
        if (!name.empty()) {
            const std::u16string t = osmUtf16(name);
            auto it = std::find(sketch.names.begin(), sketch.names.end(), t);
            nameRef = int32_t(it - sketch.names.begin());
            if (it == sketch.names.end())
                sketch.names.push_back(t);
        }
        const bool oneWay = tag(way.tags, "oneway") == "yes" || tag(way.tags, "junction") == "roundabout";
        const uint32_t forwardLanes = oneWay ? laneCount(tag(way.tags, "lanes")) : laneCount(tag(way.tags, "lanes:forward"));
        const uint32_t backwardLanes = oneWay ? 0 : laneCount(tag(way.tags, "lanes:backward"));
        WayRoads made;
        made.turns = laneTurns(tag(way.tags, oneWay ? "turn:lanes" : "turn:lanes:forward"));
        for (size_t i = 0; i + 1 < way.refs.size(); ++i) {
            const int64_t a = nodeOf(way.refs[i]), b = nodeOf(way.refs[i + 1]);
            if (a < 0 || b < 0 || a == b)
                continue;
            SketchRoad road;
            road.from = uint32_t(a), road.to = uint32_t(b);
            road.backward = !oneWay;
            road.name = nameRef;
            road.lanes = forwardLanes;
            road.lanesBack = backwardLanes;
            made.roads.push_back(uint32_t(sketch.roads.size()));
            sketch.roads.push_back(road);
        }
        ways.push_back(std::move(made));
    }
    // Elements follow the order of their first nodes.
    std::vector<uint32_t> order(sketch.roads.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return sketch.roads[a].from < sketch.roads[b].from; });
    std::vector<uint32_t> placed(order.size());
    std::vector<SketchRoad> sorted;
    for (uint32_t i = 0; i < order.size(); ++i) {
        placed[order[i]] = i;
        sorted.push_back(sketch.roads[order[i]]);
    }
    sketch.roads = std::move(sorted);

    auto bearing = [&](uint32_t from, uint32_t to) {
        const double dx = double(sketch.nodes[to].first) - sketch.nodes[from].first;
        const double dy = double(sketch.nodes[to].second) - sketch.nodes[from].second;
        return std::atan2(dx, dy) * 180 / 3.14159265358979323846;
    };
    for (const WayRoads& way : ways) {
        if (way.roads.empty() || way.turns.empty())
            continue;
        const uint32_t entry = placed[way.roads.back()];
        const SketchRoad& in = sketch.roads[entry];
        const double heading = bearing(in.from, in.to);
        for (uint32_t r = 0; r < sketch.roads.size(); ++r) {
            const SketchRoad& out = sketch.roads[r];
            if (r == entry || out.from != in.to || out.to == in.from)
                continue;
            double turn = bearing(out.from, out.to) - heading;
            while (turn > 180)
                turn -= 360;
            while (turn <= -180)
                turn += 360;
            const uint32_t kind = turn < -30 ? 1 : turn > 30 ? 4 : 2;
            uint32_t entryLanes = 0;
            for (uint32_t lane = 0; lane < way.turns.size() && lane < 32; ++lane)
                if (way.turns[lane] & kind)
                    entryLanes |= 1u << lane;
            if (entryLanes == 0)
                continue;
            const uint32_t targetLanes = out.lanes > 1 ? (1u << out.lanes) - 1 : 0;
            sketch.laneLinks.push_back({entry, r, entryLanes, targetLanes});
        }
    }
    return sketch;
}

LayeredMapScene osmLaneMapScene(const std::string& xml)
{
    const RoadSketch sketch = osmLaneSketch(xml);
    LayeredMapScene scene;
    // Version 19: the program draws the layer's roads. Its layer window ends at the trailer
    // block, so the file needs one.
    scene.version = 19;
    scene.withTrailer = true;
    // Routable (head word 68, bit 21): the atlas matches positions and routes on it.
    scene.flags |= 1u << 21;
    scene.layer = sketchedLayerScene(sketch);
    if (sketch.nodes.empty())
        return scene;
    uint32_t minX = UINT32_MAX, minY = UINT32_MAX, maxX = 0, maxY = 0;
    for (const auto& [x, y] : sketch.nodes) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    LayerScene& layer = scene.layer;
    layer.minX = minX;
    layer.minY = minY;
    layer.maxX = maxX;
    layer.maxY = maxY;
    for (LayerNodeScene& node : layer.nodes) {
        node.x -= minX;
        node.y -= minY;
    }
    // Doubled map units; a stored unit is 128 map units.
    const auto doubled = [](int64_t stored) { return uint32_t(int32_t(stored * 256)); };
    scene.headOverrides = {{20, doubled(std::max<int64_t>(int64_t(minX) - 64, 0))},
        {24, doubled(std::max<int64_t>(int64_t(minY) - 64, 0))}, {28, doubled(int64_t(maxX) + 64)},
        {32, doubled(int64_t(maxY) + 64)}};
    return scene;
}

}
