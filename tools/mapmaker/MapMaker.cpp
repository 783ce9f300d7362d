/*
 * Turns the elements of one extract into the bytes of a finished map. makeMap fills the scene
 * options, lets osmScene lay out the scene and then adds the road graph to that same scene. The
 * header is completed after that, since the data stamp is computed from the scene's own bounds and
 * title. Serializing comes last, so the stamp and the date are in the bytes.
 */
#include "MapMaker.h"
#include "OsmScene.h"

#include <ctime>
#include <map>
#include <stdexcept>

namespace mapmaker {

using mapwriter::osmTag;

namespace {

// The country an extract lies in: its national boundary's name, else the most common
// "addr:country".
std::string countryOf(const mapwriter::OsmData& data)
{
    // The first matching relation in stored order wins, and one without a name is passed over for
    // the next.
    for (const mapwriter::OsmRelation& r : data.relations)
        if (osmTag(r.tags, "boundary") == "administrative" && osmTag(r.tags, "admin_level") == "2" &&
            !osmTag(r.tags, "name").empty())
            return osmTag(r.tags, "name");
    std::map<std::string, uint32_t> counts;
    for (const auto& [id, node] : data.nodes)
        if (auto it = node.tags.find("addr:country"); it != node.tags.end())
            ++counts[it->second];
    for (const mapwriter::OsmWay& way : data.ways)
        if (auto it = way.tags.find("addr:country"); it != way.tags.end())
            ++counts[it->second];
    std::string best;
    uint32_t most = 0;
    // The map runs in name order and only a strictly greater count replaces the best, so a tie
    // goes to the name that sorts first: with AT 3 and DE 3 the result is AT. Without any such tag
    // the result is empty.
    for (const auto& [name, n] : counts)
        if (n > most)
            best = name, most = n;
    return best;
}

}

uint32_t productStamp(const mapwriter::HeaderScene& header, const std::u16string& title)
{
    // FNV-1a over the rectangle and the title's code units.
    uint32_t h = 2166136261u;
    // Takes the low eight bits only, so callers shift the wanted byte down first.
    auto mix = [&h](uint32_t byte) {
        h ^= byte & 0xFF;
        h *= 16777619u;
    };
    // The bytes are taken by shifting, lowest first, so the stamp does not depend on the machine's
    // byte order.
    for (int32_t v : {header.minX2, header.minY2, header.maxX2, header.maxY2})
        for (int shift = 0; shift < 32; shift += 8)
            mix(uint32_t(v) >> shift);
    for (char16_t c : title) {
        mix(c);
        mix(uint32_t(c) >> 8);
    }
    return h == 0 ? 1 : h;
}

MadeMap makeMap(const mapwriter::OsmData& data, const std::string& name, int64_t newest,
    std::vector<std::string>& warnings)
{
    if (data.nodes.empty())
        throw std::runtime_error("no node with a position: nothing to draw");
    mapwriter::OsmSceneOptions options;
    // The newest version whose plain (not layered) maps carry a road graph.
    options.version = 18;
    options.compilerLevels = true;
    options.fullDrawing = true;
    options.title = mapwriter::osmUtf16(name);
    options.warnings = &warnings;
    options.placeName = name;
    options.countryName = countryOf(data);
    MadeMap made;
    made.scene = mapwriter::osmScene(data, options);
    made.roads = addRoadGraph(data, made.scene, warnings);
    mapwriter::HeaderScene& header = made.scene.header;
    header.dataStamp = productStamp(header, made.scene.title);
    // Without a date the header keeps the one it came with. The day is taken in UTC, not local
    // time: 86400 gives year 70 + 1900, month 0 + 1 and day 2, which is 2 January 1970.
    if (newest > 0) {
        const std::time_t at = std::time_t(newest);
        std::tm day{};
        gmtime_r(&at, &day);
        header.year = uint16_t(day.tm_year + 1900);
        header.month = uint8_t(day.tm_mon + 1);
        header.day = uint8_t(day.tm_mday);
    }
    made.bytes = mapwriter::buildOwnMap(made.scene);
    return made;
}

}
