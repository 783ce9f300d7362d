#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// OpenStreetMap data as the map writers read it: nodes by id, ways and relations in the
// order of the file.
namespace mapwriter {

using OsmTags = std::map<std::string, std::string>;

struct OsmNode {
    double lat = 0;
    double lon = 0;
    OsmTags tags;
};

struct OsmWay {
    int64_t id = 0;
    std::vector<int64_t> refs;
    OsmTags tags;
};

struct OsmMember {
    // 'n' node, 'w' way, 'r' relation.
    char type = 'n';
    int64_t ref = 0;
    std::string role;
};

struct OsmRelation {
    int64_t id = 0;
    std::vector<OsmMember> members;
    OsmTags tags;
};

struct OsmData {
    std::map<int64_t, OsmNode> nodes;
    std::vector<OsmWay> ways;
    std::vector<OsmRelation> relations;
};

// The value of a tag, empty when the element has none.
std::string osmTag(const OsmTags& tags, const char* key);

// OSM XML read with libexpat. Throws std::runtime_error for XML that does not parse.
OsmData parseOsmXml(const std::string& xml);

// UTF-8 text as UTF-16 (bytes that are not UTF-8 are taken one a character).
std::u16string osmUtf16(const std::string& utf8);

}
