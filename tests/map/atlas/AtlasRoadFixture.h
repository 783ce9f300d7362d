#pragma once

#include "AtlasDrawFixture.h"
#include "RecordTableWriter.h"

#include "map/atlas/Atlas.h"
#include "map/atlas/MapObjectId.h"

#include <memory>
#include <vector>

// Atlases of routing FakeMaps for the road-graph tests: the maps of the draw fixture, and
// index sections placed behind the map table by a callback that learns where the tail
// of the index starts.
namespace atlasroad {

using atlasdraw::DrawMap;
constexpr uint32_t none = 0xFFFFFFFF;

// Component map k as the FakeMap it opens as.
inline FakeMap* openRoadFake(Atlas& atlas, uint32_t k)
{
    return dynamic_cast<FakeMap*>(atlas.mapAt(k, 0, true, false, nullptr, 15));
}

inline uint32_t id(uint32_t mapIndex, uint32_t local)
{
    return MapObjectId::make(mapIndex, local);
}

// A routing map of the coverage bits over the rectangle.
inline DrawMap routingMap(const gfx::Rect& rect, uint8_t coverageBits)
{
    DrawMap m;
    m.rect = rect;
    m.flags = IndexMapEntry::flagRoutingMap;
    m.coverageBits = coverageBits;
    m.scaleMin = 0;
    m.scaleMax = 60;
    return m;
}

// Writes and opens the atlas; extras adds index sections.
inline std::unique_ptr<Atlas> openRoadAtlas(const atlastest::AtlasFolder& folder, const std::vector<DrawMap>& maps,
    const atlasdraw::IndexTweak& extras = {})
{
    FakeMap::clearContents();
    atlasdraw::writeDrawAtlas(folder, maps, nullptr, extras);
    return folder.openAtlas();
}

// The road link table of the scene at the file position at (its bytes from there on).
inline std::vector<uint8_t> linkTableAt(mapwriter::LinkTableScene scene, uint32_t at)
{
    scene.headerOffset = at;
    const std::vector<uint8_t> bytes = mapwriter::buildLinkTable(scene);
    return std::vector<uint8_t>(bytes.begin() + at, bytes.end());
}

}
