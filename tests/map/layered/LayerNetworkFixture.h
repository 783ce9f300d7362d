#pragma once

#include "LayerNetworkWriter.h"
#include "map/MapFixtures.h"
#include "map/MapFormatException.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/MapLayer.h"
#include "os/io/MemoryInputStream.h"
#include "support/Text.h"

#include <memory>

namespace layertest {

constexpr uint16_t english = 1033;
constexpr uint16_t german = 1031;

// Plain attribute word: speed index 2 (40 km/h), length factor 0 (32/1), type 1.
constexpr uint32_t townRoad = 0x00010002;
// The stored mask word of the compound element.
constexpr uint32_t compoundMask = 0x008000FF;

// Four nodes in a square and six elements:
//   node 0: e0 0->3 both ways; e1 compound 0->2 via node 1 (parts e2 and e3)
//   node 1: e2 1->0 both ways, with geometry and names; e3 1->2 forward only
//   node 2: e4 2->3 both ways, details without geometry
//   node 3: e5 3->1 backward only, no details
// Hubs: nodes 0 and 1 from version 20 (hubs lead the node list), nodes 1 and 3 before.
inline mapwriter::LayerScene squareScene(uint32_t version)
{
    mapwriter::LayerScene s;
    s.version = version;
    s.minX = 1000, s.minY = 2000, s.minZ = 5;
    const bool v20 = version >= 20;
    s.nodes = {{0, 0, 10, v20}, {100, 0, 20, true}, {100, 100, 20, false}, {0, 100, 10, !v20}};
    s.hubs = v20 ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{1, 3};
    s.hubCosts = {{{0, 120}, {130, 0}}, {{0, 0}, {200, 0}}};
    s.profilePairs = {{0x104, 0}, {0x105, 1}};
    const auto plain = [&](uint32_t owner, uint32_t end, bool f, bool b, uint32_t length) {
        mapwriter::LayerElementScene e;
        e.owner = owner, e.start = owner, e.end = end, e.forward = f, e.backward = b, e.length = length;
        e.attribute = townRoad;
        // Stored times and precision count below version 9 only.
        e.time = length * 3, e.precision = 24;
        return e;
    };
    mapwriter::LayerElementScene e0 = plain(0, 3, true, true, 700);
    mapwriter::LayerElementScene e1;
    e1.owner = 0, e1.compound = true, e1.start = 0, e1.end = 2, e1.via = 1, e1.firstPartRef = 0,
    e1.secondPartRef = 1, e1.time = 50, e1.length = 1500, e1.precision = 20, e1.attribute = compoundMask;
    mapwriter::LayerElementScene e2 = plain(1, 0, true, true, 1000);
    e2.hasDetails = true, e2.deltas = {{-30, 5}, {-40, -5}}, e2.nameRef1 = 0, e2.nameRef2 = 1;
    e2.flagA = 1, e2.valueB = 7, e2.pairA = 2, e2.pairB = 9, e2.valueD = 4;
    mapwriter::LayerElementScene e3 = plain(1, 2, true, false, 500);
    e3.hasDetails = true, e3.nameRef2 = 2, e3.flagB = 1, e3.valueB = 3;
    mapwriter::LayerElementScene e4 = plain(2, 3, true, true, 800);
    e4.hasDetails = true, e4.flagA = 1;
    mapwriter::LayerElementScene e5 = plain(3, 1, false, true, 300);
    s.elements = {e0, e1, e2, e3, e4, e5};

    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Main Street", u"High Road", u"Bridge"}}}}};
    mapwriter::NameLanguageScene de;
    de.language = german;
    // Name 1 has an empty German text: it reads in English.
    de.groups = {{{{0, {u"Hauptstra\u00DFe", u"Br\u00FCcke", u""}}}}};
    de.remap = {0, 2, 1};
    s.names.languages = {en, de};
    s.names.twoGroups = false;

    mapwriter::JunctionScene j;
    j.fromElement = 2, j.fromBit = 0, j.toElement = 3, j.toBit = 0, j.hasPairs = true, j.pairA = 3, j.pairB = 4;
    j.groups = {{{2}, {{0, 5, 300, 7}}}};
    s.junctions = {j};
    s.params.speeds = {5, 20, 44};
    return s;
}

// A layered network over a writer-made file: the header, the streams and a layer.
struct LayerFixture {
    explicit LayerFixture(const mapwriter::LayerScene& scene, uint16_t language = english)
        : file(mapwriter::buildLayerFile(scene))
        , source(file.bytes)
    {
        open(language);
    }
    explicit LayerFixture(mapwriter::LayerFile made, uint16_t language = english)
        : file(std::move(made))
        , source(file.bytes)
    {
        open(language);
    }

    void open(uint16_t language)
    {
        os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
            uint32_t(file.bytes.size() - file.headerPosition));
        header = std::make_unique<LayerFileHeader>(headerStream, source, file.headerPosition, language);
        streams = std::make_unique<LayerStreams>(source);
        layer = std::make_unique<MapLayer>(header.get(), streams.get());
    }

    LayerElement element(uint32_t index)
    {
        LayerElement e;
        layer->readElement(index, e);
        return e;
    }
    LayerNode node(uint32_t index)
    {
        LayerNode n;
        layer->readNode(index, n);
        return n;
    }

    mapwriter::LayerFile file;
    maptest::MemorySource source;
    std::unique_ptr<LayerFileHeader> header;
    std::unique_ptr<LayerStreams> streams;
    std::unique_ptr<MapLayer> layer;
};


}
