// mapwriter: writes own map fixtures from a scene description.
//
//   mapwriter header OUT [key=value ...] [size=N]
//       an own map header (and zero body up to size bytes), e.g.
//       mapwriter header map.qm2 version=19 flags=0x200000 minY2=-10 maxY2=10 size=1024
//   mapwriter huffman OUT form=0|1|2 lengths=L,L,... [flat=COUNT] [prefix=BYTE]
//       one stored table with its flat marker; symbols 0, 1, 2, ... in order; prefix puts
//       one byte before it
//   mapwriter names OUT [groups=1|2]
//       a header and a names area of two languages (1033 and 1031), coded 8 bits a
//       character, at byte 512
//   mapwriter atlas OUT [maps=N] [container=VERSION] [nested=1] [search=1] [headerSize=N]
//       an atlas index of N maps "mapNN.qm2" (stamps 0x1000 + k) with a text pool and a
//       language table, or a container of that version holding the index and N test maps
//   mapwriter fakemap OUT [k=N]
//       the atlas tests' map k: an own map header with stamp 0x1000 + k and its payload
//   mapwriter layered OUT [version=18|19] [side=N] [seed=N] [objects=N]
//       a layered own map: a grid road layer of N x N nodes with its road index, a
//       directory and a trailer; with objects, N object points (at most 31) after them
//   mapwriter osm OUT IN.osm [version=16|19] [levels=compiler]
//       an own map of the OSM XML file's roads, areas and points (cells or level trees);
//       levels=compiler (version 19) adds the middle object level a map compiler writes
//       and reads the fine level at the street scales only
//   mapwriter network OUT IN.txt
//       a routable own map of the road network described in the text file (see
//       RoadNetwork.h: node, road and turn lines)
//   mapwriter coveragemap OUT [stamp=N] [background=1] [aux=N]
//       a routable own map of version 16 with two coverage polygons (a concave one and a
//       triangle); background=1 sets header flag bit 26
#include "CoverageMapScene.h"
#include "IndexFixtureWriter.h"
#include "LayeredMapFile.h"
#include "MapWriter.h"
#include "OsmScene.h"
#include "OwnMapScene.h"
#include "RecordTableWriter.h"
#include "RoadGraphSectionWriter.h"
#include "RoadNetwork.h"

#include "os/io/DeviceRoot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Routing maps of coverage bits 26 (the first with a coverage polygon), a ring joining
// node 5 of map 0 with node 7 of map 1, the link table listing them as link node 0 and,
// behind it, a road graph section of a 2 x 2 grid as map 0's copy and a "TQTM" head as
// map 1's.
void addRoadGraphParts(mapwriter::IndexScene& scene)
{
    scene.flags |= 2;
    for (mapwriter::IndexMapScene& m : scene.maps) {
        m.flags |= 1;
        m.coverageBits = 26;
    }
    if (!scene.maps.empty())
        scene.maps[0].coveragePolygons = {{{0, 0}, {1000, 0}, {500, 1000}}};
    if (scene.maps.size() < 2)
        return;
    scene.nodeRings = {{5, 1u << 26 | 7}};
    mapwriter::IndexLayout layout;
    mapwriter::buildIndex(scene, &layout);
    mapwriter::LinkTableScene links;
    links.headerOffset = layout.tail;
    links.elements = {{0, 2, 100, 200}};
    links.links = {{5, 0, 1}, {1u << 26 | 7, 0, 1}};
    links.maps = {{0, 1}, {1, 1}};
    links.groups = {{0, 0, 1}, {0, 1, 1}};
    links.members = {{5, 0, 1}, {1u << 26 | 7, 0, 1}};
    const std::vector<uint8_t> table = mapwriter::buildLinkTable(links);
    scene.tail.assign(table.begin() + layout.tail, table.end());
    scene.tail.resize((scene.tail.size() + 3) / 4 * 4, 0);
    scene.headerWords[96] = layout.tail;
    std::vector<uint8_t> routingData = {'T', 'Q', 'T', 'M', 3, 0, 0, 0};
    routingData.resize(16, 0);
    const std::vector<uint8_t> copies[2] = {
        mapwriter::RoadGraphSectionWriter(mapwriter::gridRoadGraph(2, 0, 0, 400, 1)).bytes(), routingData};
    for (const std::vector<uint8_t>& copy : copies) {
        const uint32_t at = layout.tail + uint32_t(scene.tail.size());
        scene.roadGraphs.emplace_back(at, uint32_t(copy.size()));
        scene.tail.insert(scene.tail.end(), copy.begin(), copy.end());
        scene.tail.resize((scene.tail.size() + 3) / 4 * 4, 0);
    }
}

// "key=value" arguments from the third on into options, whose keys are the known ones.
bool readOptions(int argc, char** argv, std::map<std::string, uint32_t>& options)
{
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || !options.count(arg.substr(0, eq)))
            return false;
        options[arg.substr(0, eq)] = uint32_t(std::stoul(arg.substr(eq + 1), nullptr, 0));
    }
    return true;
}

int usage()
{
    std::cerr << "usage: mapwriter header OUT [key=value ...] | mapwriter huffman OUT form=N lengths=L,...\n";
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string kind = argv[1];
    const std::string out = argv[2];
    // Large name indexes spill to scratch files in TMPDIR (a native path, as the other
    // tools' device paths are).
    if (!os::setDeviceRoot("/")) {
        std::cerr << "mapwriter: cannot use / as the device root\n";
        return 1;
    }
    try {
        if (kind == "header") {
            mapwriter::HeaderScene scene;
            uint32_t size = 496;
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                const size_t eq = arg.find('=');
                if (eq == std::string::npos)
                    return usage();
                const std::string key = arg.substr(0, eq);
                const std::string value = arg.substr(eq + 1);
                if (key == "size")
                    size = uint32_t(std::stoul(value, nullptr, 0));
                else if (!mapwriter::applyHeaderSetting(scene, key, value)) {
                    std::cerr << "mapwriter: unknown header key " << key << "\n";
                    return 2;
                }
            }
            std::vector<uint8_t> file = mapwriter::buildFile(scene, {}, size);
            file.resize(size);
            return writeBytes(out, file) ? 0 : 1;
        }
        if (kind == "huffman") {
            uint32_t form = 2;
            long flat = -1;
            long prefix = -1;
            std::vector<std::pair<uint32_t, uint32_t>> lengths;
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                if (arg.rfind("form=", 0) == 0)
                    form = uint32_t(std::stoul(arg.substr(5)));
                else if (arg.rfind("prefix=", 0) == 0)
                    prefix = std::stol(arg.substr(7), nullptr, 0);
                else if (arg.rfind("flat=", 0) == 0)
                    flat = std::stol(arg.substr(5));
                else if (arg.rfind("lengths=", 0) == 0) {
                    std::stringstream list(arg.substr(8));
                    std::string item;
                    uint32_t symbol = 0;
                    while (std::getline(list, item, ','))
                        lengths.emplace_back(symbol++, uint32_t(std::stoul(item)));
                } else
                    return usage();
            }
            mapwriter::BitSink sink;
            if (prefix >= 0)
                sink.put(uint32_t(prefix), 8);
            if (flat >= 0) {
                mapwriter::writeFlat(sink, form, uint32_t(flat));
            } else {
                mapwriter::writeMarker(sink, form, false);
                if (form == 2)
                    mapwriter::writeCanonical(sink, lengths);
                else if (form == 1)
                    mapwriter::writePacked(sink, 16, 6, mapwriter::canonicalCodes(lengths));
                else
                    mapwriter::writeListed(sink, mapwriter::canonicalCodes(lengths));
            }
            sink.align(32);
            return writeBytes(out, sink.bytes()) ? 0 : 1;
        }
        if (kind == "names") {
            bool twoGroups = true;
            for (int i = 3; i < argc; ++i)
                if (std::string(argv[i]) == "groups=1")
                    twoGroups = false;
            mapwriter::NameAreaScene scene;
            scene.twoGroups = twoGroups;
            mapwriter::NameLanguageScene en;
            en.language = 1033;
            en.groups = {{{{0, {u"Main Street", u"High Road"}}, {96, {u"Bridge"}}}}, {{{0, {u"Lake"}}}}};
            mapwriter::NameLanguageScene de;
            de.language = 1031;
            de.groups = {{{{0, {u"Bruecke", u"Hauptstrasse", u""}}}}, {{{0, {u"See"}}}}};
            de.remap = {1, 2, 0, 3};
            scene.languages = {en, de};
            // Flat 8-bit codes: symbol s is its own 8-bit field.
            std::vector<mapwriter::Code> codes;
            for (uint32_t s = 0; s < 256; ++s)
                codes.push_back({s, 8, s});
            const mapwriter::NameArea area = mapwriter::buildNameArea(scene, 512, codes, codes);
            mapwriter::HeaderScene header;
            header.languageWord = 1033;
            header.namesOffset = 512;
            header.namesSize = area.defaultSize;
            header.layered = twoGroups ? 0 : 1;
            std::vector<uint8_t> body(16 + area.bytes.size(), 0);
            std::copy(area.bytes.begin(), area.bytes.end(), body.begin() + 16);
            return writeBytes(out, mapwriter::buildFile(header, body)) ? 0 : 1;
        }
        if (kind == "layered") {
            std::map<std::string, uint32_t> options{{"version", 18}, {"side", 4}, {"seed", 1}, {"objects", 0}};
            if (!readOptions(argc, argv, options))
                return usage();
            mapwriter::LayeredMapScene scene =
                mapwriter::layeredGridScene(options["version"], options["side"], options["seed"]);
            // Object geometry of N points after the last block.
            if (options["objects"] != 0) {
                scene.objectCountBits = 5;
                scene.objectPrecision = 20;
                for (uint32_t i = 0; i < std::min(options["objects"], 31u); ++i)
                    scene.objectPoints.push_back({i * 4097u & 0xFFFFF, i * 811u & 0xFFFFF});
            }
            return writeBytes(out, mapwriter::buildLayeredMapFile(scene).bytes) ? 0 : 1;
        }
        if (kind == "osm") {
            if (argc < 4)
                return usage();
            std::ifstream in(argv[3], std::ios::binary);
            if (!in) {
                std::cerr << "mapwriter: cannot read " << argv[3] << "\n";
                return 1;
            }
            std::stringstream xml;
            xml << in.rdbuf();
            uint32_t version = 19;
            bool compilerLevels = false;
            for (int i = 4; i < argc; ++i) {
                const std::string arg = argv[i];
                if (arg == "levels=compiler")
                    compilerLevels = true;
                else if (arg.rfind("version=", 0) == 0)
                    version = uint32_t(std::stoul(arg.substr(8)));
                else
                    return usage();
            }
            if (version < 14 || version > 19 || (compilerLevels && version < 19))
                return usage();
            return writeBytes(out, mapwriter::buildOwnMap(mapwriter::osmScene(xml.str(), version, compilerLevels)))
                ? 0
                : 1;
        }
        if (kind == "streets") {
            // The highways of an OSM file as a routable own map.
            if (argc != 4)
                return usage();
            std::ifstream in(argv[3], std::ios::binary);
            if (!in) {
                std::cerr << "mapwriter: cannot read " << argv[3] << "\n";
                return 1;
            }
            std::stringstream xml;
            xml << in.rdbuf();
            return writeBytes(out, mapwriter::buildOwnMap(mapwriter::osmStreetScene(xml.str()))) ? 0 : 1;
        }
        if (kind == "lanestreets") {
            // The highways of an OSM file with their lane tags as a layered map.
            if (argc != 4)
                return usage();
            std::ifstream in(argv[3], std::ios::binary);
            if (!in) {
                std::cerr << "mapwriter: cannot read " << argv[3] << "\n";
                return 1;
            }
            std::stringstream xml;
            xml << in.rdbuf();
            const mapwriter::LayeredMapScene scene = mapwriter::osmLaneMapScene(xml.str());
            return writeBytes(out, mapwriter::buildLayeredMapFile(scene).bytes) ? 0 : 1;
        }
        if (kind == "network") {
            if (argc != 4)
                return usage();
            std::ifstream in(argv[3], std::ios::binary);
            if (!in) {
                std::cerr << "mapwriter: cannot read " << argv[3] << "\n";
                return 1;
            }
            std::stringstream text;
            text << in.rdbuf();
            return writeBytes(out, mapwriter::buildOwnMap(mapwriter::networkMapScene(text.str()))) ? 0 : 1;
        }
        if (kind == "coveragemap") {
            std::map<std::string, uint32_t> options{{"stamp", 0xC0DE}, {"background", 0}, {"aux", 0}};
            if (!readOptions(argc, argv, options))
                return usage();
            mapwriter::CoverageMapScene scene;
            scene.dataStamp = options["stamp"];
            scene.backgroundFree = options["background"] != 0;
            scene.auxiliaryWord = options["aux"];
            scene.polygons = {{{0, 0}, {4000, 0}, {4000, 4000}, {2000, 1500}, {0, 4000}},
                {{5000, 1000}, {9000, 1000}, {7000, 5000}}};
            return writeBytes(out, mapwriter::buildCoverageMap(scene)) ? 0 : 1;
        }
        if (kind == "atlas" || kind == "fakemap") {
            std::map<std::string, uint32_t> options{{"maps", 2}, {"container", 0xFFFFFFFF}, {"nested", 0},
                {"search", 0}, {"headerSize", 128}, {"k", 0}};
            // roads=1: routing maps with node rings, a road link table and road-graph copies.
            options.emplace("roads", 0);
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                const size_t eq = arg.find('=');
                if (eq == std::string::npos || !options.count(arg.substr(0, eq)))
                    return usage();
                options[arg.substr(0, eq)] = uint32_t(std::stoul(arg.substr(eq + 1), nullptr, 0));
            }
            if (!readOptions(argc, argv, options))
                return usage();
            auto fakeMap = [](uint32_t k) {
                mapwriter::FakeMapScene f;
                f.dataStamp = 0x1000 + k;
                f.minX2 = int32_t(k) * 2000;
                f.maxX2 = int32_t(k) * 2000 + 1000;
                f.maxY2 = 1000;
                f.year = uint16_t(2020 + k % 5);
                f.month = uint8_t(1 + k % 12);
                f.day = uint8_t(1 + k % 28);
                f.languages = {1033};
                f.titles = {{1033, u"Map"}};
                return f;
            };
            if (kind == "fakemap")
                return writeBytes(out, mapwriter::buildFakeMap(fakeMap(options["k"]))) ? 0 : 1;
            mapwriter::IndexScene scene;
            scene.headerSize = uint8_t(options["headerSize"]);
            scene.textLanguages = {1033, 1049};
            scene.textRows = {{u"Atlas", u"Atlas RU"}};
            scene.titleRow = 0;
            for (uint32_t k = 0; k < options["maps"]; ++k) {
                const mapwriter::FakeMapScene f = fakeMap(k);
                mapwriter::IndexMapScene m;
                char name[32];
                std::snprintf(name, sizeof name, "map%02u.qm2", k);
                m.name = std::u16string(name, name + std::strlen(name));
                m.dataStamp = f.dataStamp;
                m.year = f.year;
                m.month = f.month;
                m.day = f.day;
                m.minX2 = f.minX2;
                m.maxX2 = f.maxX2;
                m.maxY2 = f.maxY2;
                m.flags = uint8_t(k % 16);
                scene.maps.push_back(m);
                scene.mapLanguages.push_back(k % 2 ? std::vector<uint16_t>{1033, 1049} : std::vector<uint16_t>{1049});
                scene.defaultLanguages.push_back(1049);
            }
            if (options["search"]) {
                scene.withSearchHead = true;
                scene.addressSchemes = {{1, 1103}};
            }
            if (options["nested"]) {
                scene.withNested = true;
                scene.nested = {{"nested/Index.qti", 0, 1, {0}, 0, 0, 0, 0}};
                scene.wordLetters = {u'a'};
            }
            if (options["roads"])
                addRoadGraphParts(scene);
            std::vector<uint8_t> file = mapwriter::buildIndex(scene);
            if (options["container"] != 0xFFFFFFFF) {
                mapwriter::ContainerScene container;
                container.version = options["container"];
                container.index = file;
                for (uint32_t k = 0; k < options["maps"]; ++k)
                    container.maps.push_back(mapwriter::buildFakeMap(fakeMap(k)));
                file = mapwriter::buildContainer(container);
            }
            return writeBytes(out, file) ? 0 : 1;
        }
    } catch (const std::exception& failure) {
        std::cerr << "mapwriter: " << failure.what() << "\n";
        return 1;
    }
    return usage();
}
