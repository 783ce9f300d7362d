/*
 * Builds the shared input of the map tests: scenes that describe a whole map file, and helpers
 * that open the written bytes. A test takes a scene, changes its fields, has it written and passes
 * the bytes to openBytes(); own() then gives access to the members of the concrete map class.
 */
#pragma once

#include "MapFixtures.h"
#include "OwnMapScene.h"

#include "map/MapFormatRegistry.h"
#include "map/own/Qm2Map.h"

#include <memory>

namespace maptest {

constexpr uint16_t english = 1033;
constexpr uint16_t german = 1031;

inline mapwriter::NameAreaScene twoLanguageNames()
{
    mapwriter::NameAreaScene scene;
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Main Street", u"High Road"}}, {40, {u"Bridge"}}}}, {{{0, {u"Lake"}}}}};
    mapwriter::NameLanguageScene de;
    de.language = german;
    de.groups = {{{{0, {u"Br\u00FCcke", u"Hauptstra\u00DFe", u""}}}}, {{{0, {u"See"}}}}};
    // Name 1 has an empty German text.
    de.remap = {1, 2, 0, 7};
    scene.languages = {en, de};
    return scene;
}

inline const std::vector<std::u16string>& twoLanguageTexts()
{
    // Static, so the returned reference stays valid for the whole run. The list goes through the
    // languages in order and leaves out the empty German text, so Lake is number 3 and See number
    // 6.
    static const std::vector<std::u16string> texts = {u"Main Street", u"High Road", u"Bridge", u"Lake",
        u"Br\u00FCcke", u"Hauptstra\u00DFe", u"See"};
    return texts;
}

// A version-16 map with names in two languages, an address block, every conditional table
// and a small road graph.
inline mapwriter::OwnMapScene fullScene(uint32_t version = 16)
{
    mapwriter::OwnMapScene s;
    s.header.magic = "GQTM";
    s.header.version = version;
    s.header.flags = 1u << 18;
    // Twice the map's edge: the header reader halves the rectangle, so these give -1000000 to
    // 1000000.
    s.header.minX2 = -2000000;
    s.header.minY2 = -2000000;
    s.header.maxX2 = 2000000;
    s.header.maxY2 = 2000000;
    s.routable = true;
    s.addressBlock = true;
    s.withNames = true;
    s.names = twoLanguageNames();
    s.nameTexts = twoLanguageTexts();
    s.primary.version = version;
    s.primary.graphFlags = 4 | 8;
    s.primary.attributes = {0x1B};
    s.primary.nodes.resize(2);
    s.primary.nodes[0].links = {{1, 1, 0, 0x1B, 1000}};
    s.tables = {{26, {}, {uint32_t(-5), 0, 3, 9}}, {27, {}, {7, 8}}, {28, {}, {1}}, {29, {}, {1}}};
    return s;
}

inline std::unique_ptr<Map> openBytes(const std::vector<uint8_t>& bytes, uint32_t mask, uint16_t language = 0xFFFF)
{
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new MemorySource(bytes), MapLocation(u"\\Maps\\test.qm2", 0, nullptr), mask,
            language));
}

// A link or node number that is no link or node.
inline constexpr uint32_t none = 0xFFFFFFFF;

inline Qm2Map* own(const std::unique_ptr<Map>& map)
{
    // Null when the map is of another class; the unique_ptr keeps the ownership.
    return dynamic_cast<Qm2Map*>(map.get());
}

}
