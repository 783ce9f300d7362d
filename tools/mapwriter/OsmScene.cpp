#include "OsmScene.h"
#include "RoadNetwork.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

namespace mapwriter {

namespace {

struct OsmNode {
    double lat = 0;
    double lon = 0;
    std::map<std::string, std::string> tags;
};

struct OsmWay {
    std::vector<int64_t> refs;
    std::map<std::string, std::string> tags;
};

struct OsmData {
    std::map<int64_t, OsmNode> nodes;
    std::vector<OsmWay> ways;
    // The element tags are added to.
    std::map<std::string, std::string>* tags = nullptr;
    OsmWay* way = nullptr;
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
    OsmData& data = *static_cast<OsmData*>(user);
    const std::string name = element;
    if (name == "node") {
        const char* id = attribute(attributes, "id");
        const char* lat = attribute(attributes, "lat");
        const char* lon = attribute(attributes, "lon");
        if (!id || !lat || !lon)
            return;
        OsmNode& node = data.nodes[std::stoll(id)];
        node.lat = std::stod(lat);
        node.lon = std::stod(lon);
        data.tags = &node.tags;
    } else if (name == "way") {
        data.ways.emplace_back();
        data.way = &data.ways.back();
        data.tags = &data.way->tags;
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
    OsmData& data = *static_cast<OsmData*>(user);
    const std::string name = element;
    if (name == "node" || name == "way") {
        data.tags = nullptr;
        data.way = nullptr;
    }
}

std::string tag(const std::map<std::string, std::string>& tags, const char* key)
{
    auto it = tags.find(key);
    return it == tags.end() ? std::string() : it->second;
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
    return int64_t(std::llround(degrees * 1073741824.0 / 180.0));
}

void parseOsm(const std::string& xml, OsmData& data)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &data);
    XML_SetElementHandler(parser, onStart, onEnd);
    const bool parsed = XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_ERROR;
    const std::string error = parsed ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!parsed)
        throw std::runtime_error("OSM XML: " + error);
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

std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < utf8.size() + 0) {
            cp = (c & 7u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 | (utf8[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            cp = (c & 15u) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            cp = (c & 31u) << 6 | (utf8[i + 1] & 0x3Fu);
            n = 2;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    return out;
}

}

OwnMapScene osmScene(const std::string& xml, uint32_t version)
{
    OsmData data;
    parseOsm(xml, data);

    OwnMapScene scene;
    scene.header.version = version;
    std::vector<std::u16string> names;
    auto nameRef = [&](const std::map<std::string, std::string>& tags) -> int32_t {
        const std::string name = tag(tags, "name");
        if (name.empty())
            return -1;
        const std::u16string text = utf16(name);
        auto it = std::find(names.begin(), names.end(), text);
        if (it != names.end())
            return int32_t(it - names.begin());
        names.push_back(text);
        return int32_t(names.size() - 1);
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
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    // The streets of the named places' addresses, and their house numbers {street, name}.
    std::vector<std::string> streets;
    std::vector<int32_t> streetRefs;
    std::vector<std::pair<uint32_t, int32_t>> houses;
    int32_t townRef = -1;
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
        else if (amenity == "restaurant" || amenity == "cafe")
            type = 0x2A00;
        else if (!amenity.empty() || !tag(node.tags, "shop").empty() || !tag(node.tags, "tourism").empty())
            type = 0x2F00;
        if (type == 0)
            continue;
        if ((place == "town" || place == "city") && townRef < 0)
            townRef = nameRef(node.tags);
        SceneObject point;
        point.family = 0;
        point.type = type;
        point.nameRef = nameRef(node.tags);
        const std::string street = tag(node.tags, "addr:street");
        if (!street.empty() && point.nameRef >= 0) {
            auto known = std::find(streets.begin(), streets.end(), street);
            if (known == streets.end()) {
                known = streets.insert(streets.end(), street);
                std::map<std::string, std::string> tags;
                tags["name"] = street;
                streetRefs.push_back(nameRef(tags));
            }
            point.hasAttributes = true;
            point.attributes[0] = uint32_t(known - streets.begin()) + 1;
            std::map<std::string, std::string> number;
            number["name"] = tag(node.tags, "addr:housenumber");
            const int32_t numberRef = nameRef(number);
            if (numberRef >= 0) {
                point.texts = {numberRef};
                houses.emplace_back(uint32_t(known - streets.begin()), numberRef);
            }
        }
        const std::vector<int64_t> ref{id};
        point.points = pointsOf(ref, fine.precision);
        fine.objects.push_back(point);
        if (!place.empty()) {
            point.points = pointsOf(ref, coarse.precision);
            coarse.objects.push_back(point);
        }
    }
    // Records of a level draw in their order, and the format keeps no layer: the ways go
    // in by their "layer" tag, so a bridge is written (and drawn) after what it crosses.
    std::vector<const OsmWay*> ways;
    for (const OsmWay& way : data.ways)
        ways.push_back(&way);
    std::stable_sort(ways.begin(), ways.end(),
        [](const OsmWay* a, const OsmWay* b) { return layerOf(*a) < layerOf(*b); });
    for (const OsmWay* wayPointer : ways) {
        const OsmWay& way = *wayPointer;
        const bool closed = way.refs.size() > 3 && way.refs.front() == way.refs.back();
        SceneObject o;
        o.nameRef = nameRef(way.tags);
        bool main = false;
        const std::string highway = tag(way.tags, "highway");
        if (!highway.empty()) {
            const RoadKind* kind = nullptr;
            for (const RoadKind& k : roadKinds)
                if (highway == k.value)
                    kind = &k;
            if (!kind)
                continue;
            o.family = 1;
            o.type = kind->type;
            o.roadClass = kind->roadClass;
            o.direction = tag(way.tags, "oneway") == "yes";
            main = kind - roadKinds < 5;
        } else if (!tag(way.tags, "railway").empty()) {
            o.family = 1;
            o.type = 0x14;
        } else if (!tag(way.tags, "waterway").empty()) {
            o.family = 1;
            o.type = 0x1F;
        } else if (closed) {
            o.family = 2;
            const std::string natural = tag(way.tags, "natural");
            const std::string landuse = tag(way.tags, "landuse");
            if (natural == "water")
                o.type = 0x3C;
            else if (landuse == "forest" || natural == "wood")
                o.type = 0x50;
            else if (tag(way.tags, "leisure") == "park" || landuse == "grass")
                o.type = 0x17;
            else if (!tag(way.tags, "building").empty())
                o.type = 0x13;
            else if (!landuse.empty())
                o.type = 0x0C;
            else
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
        fine.objects.push_back(o);
        if (main || (o.family == 2 && o.type == 0x3C)) {
            o.points = pointsOf(refs, coarse.precision);
            if (o.points.size() >= 2)
                coarse.objects.push_back(o);
        }
    }
    if (data.nodes.empty())
        throw std::runtime_error("OSM XML: no nodes");

    // The land under everything, on both levels.
    for (ObjectLevelScene* level : {&coarse, &fine}) {
        SceneObject land;
        land.family = 4;
        land.type = 75;
        const uint32_t p = level->precision;
        land.points = {{atPrecision(minX, p), atPrecision(minY, p)}, {atPrecision(maxX, p), atPrecision(minY, p)},
            {atPrecision(maxX, p), atPrecision(maxY, p)}, {atPrecision(minX, p), atPrecision(maxY, p)}};
        level->objects.insert(level->objects.begin(), land);
    }
    const int64_t margin = 1 << 10;
    scene.header.minX2 = int32_t((minX - margin) * 2);
    scene.header.minY2 = int32_t((minY - margin) * 2);
    scene.header.maxX2 = int32_t((maxX + margin) * 2);
    scene.header.maxY2 = int32_t((maxY + margin) * 2);
    scene.header.scaleLimit = 0xFFFF;
    scene.objectLevels = {coarse, fine};
    scene.objectLeafSize = 16;
    if (!names.empty()) {
        scene.withNames = true;
        NameLanguageScene language;
        language.language = 1033;
        // The second group holds the map's title, after every object name.
        language.groups = {{{{0, names}}}, {{{0, {u"Sample map"}}}}};
        scene.names.languages = {language};
        scene.nameTexts = names;
        scene.nameTexts.push_back(u"Sample map");
    }
    scene.title = u"Sample map";
    if (!streets.empty()) {
        // The named places' addresses: one entry on each level down to the town, then the
        // streets on level 4 and, from version 18 on, their house numbers on level 5. A
        // place's attribute value is its street's entry + 1; its house number is the first
        // text of its text block.
        scene.addressBlock = true;
        scene.withAddressLevels = true;
        AddressLevelsScene& levels = scene.addressLevels;
        levels.richer = version >= 18;
        const uint32_t streetLevel = 4;
        for (uint32_t l = 0; l < streetLevel; ++l)
            levels.levels[l] = {{0, l == 3 ? townRef : -1, 0}};
        for (int32_t street : streetRefs)
            levels.levels[streetLevel].push_back({0, street, 0});
        if (version >= 18)
            for (const auto& [street, number] : houses)
                levels.levels[5].push_back({street, number, 0});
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
    }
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
            const std::u16string t = utf16(name);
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

}
