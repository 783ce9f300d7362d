// The format-19 atlas: its search section, component files, object resolution and
// drawing with the per-map jam layers.
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasV19Blocks.h"
#include "map/layered/MapObjectRef.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/WindowInputStream.h"

#include <memory>

namespace {

// The sections a component map needs to resolve objects and answer address questions.
constexpr uint32_t v19ObjectSections = 120;

}

AtlasV19::AtlasV19(const MapLocation& location)
    : Atlas(location)
{
}

AtlasV19::~AtlasV19() = default;

void AtlasV19::readSearchSection(os::InputStream& stream)
{
    // Both are reset before any return, so a section that turns out unreadable leaves no values of
    // an earlier read behind.
    m_defaultLanguages.clear();
    m_ownLevelBlock = 0;
    if (!holdsFormat19Data()) {
        Atlas::readSearchSection(stream);
        return;
    }
    m_plainSearchSection = false;
    // The attempt at the versioned block moves the stream, so the start is kept for the second
    // try.
    const int64_t at = int64_t(stream.position());
    VersionedSearchBlock block;
    if (!readVersionedSearchBlock(stream, true, block)) {
        // No versioned block: the plain head (mask 1) with its pairs, when it is whole.
        uint8_t head[13];
        // The last head byte counts 8-byte pairs: 3 pairs need 13 + 24 = 37 bytes from the start.
        // A section that fails this test is left unread, without an error.
        if (!stream.seek(at, os::seekStart) || !os::readFully(stream, head, 13) || os::loadU32(head) != 1 ||
            uint64_t(at) + 13 + 8 * uint64_t(head[12]) > stream.size())
            return;
        m_plainSearchSection = true;
        stream.seek(at, os::seekStart);
        Atlas::readSearchSection(stream);
        return;
    }
    setSearchSectionValue(block.searchValue);
    m_defaultLanguages = std::move(block.languages);
    mutableAddressSchemes() = std::move(block.schemes);
    // Reading stopped right behind the schemes, which is where the index's level-index block
    // begins. components() later hands this position to the first file.
    m_ownLevelBlock = uint32_t(stream.position());
}

// Fills in the languages of one component file. They stay empty when the header gives no section
// position, the position lies outside the file or the block is cut; schemes are not asked for
// here.
void AtlasV19::readNestedLanguages(ComponentFile& file, os::InputStream& nested, const AtlasIndexHeader& header)
{
    if (!holdsFormat19Data()) {
        Atlas::readNestedLanguages(file, nested, header);
        return;
    }
    file.languages.clear();
    const uint32_t at = header.u32(AtlasIndexHeader::searchSection);
    if (at == 0 || at > nested.size() || !nested.seek(at, os::seekStart))
        return;
    VersionedSearchBlock block;
    if (readVersionedSearchBlock(nested, false, block))
        file.languages = std::move(block.languages);
}

std::vector<ComponentFile>& AtlasV19::components()
{
    std::vector<ComponentFile>& files = Atlas::components();
    // An empty file list does not set the flag, so a later call can still build the numbers.
    if (m_localNumbersMade || files.empty())
        return files;
    m_localNumbersMade = true;
    // Each map starts with its own number, which stays valid for maps that no later file lists.
    m_localNumberOf.resize(mapCount());
    for (uint32_t k = 0; k < mapCount(); ++k)
        m_localNumberOf[k] = uint16_t(k);
    // File 0 is left out, so its maps keep their atlas numbers. In the others the place in
    // mapIndices counts: a file listing maps 7 and 9 gives map 9 the local number 1.
    for (size_t f = 1; f < files.size(); ++f) {
        const std::vector<uint16_t>& indices = files[f].mapIndices;
        for (size_t local = 0; local < indices.size(); ++local) {
            if (indices[local] < mapCount())
                m_localNumberOf[indices[local]] = uint16_t(local);
        }
    }
    // The index's own level-index block follows its versioned search block.
    if (holdsFormat19Search())
        files.front().searchSectionPosition = m_ownLevelBlock;
    return files;
}

uint32_t AtlasV19::localNumberOf(uint32_t k)
{
    // Called for its side effect: it fills m_localNumberOf on first use.
    components();
    return k < m_localNumberOf.size() ? m_localNumberOf[k] : k;
}

// Opens the file that holds map k and leaves the stream at the map's 4-byte entry in the file's
// map data table. Null when the map, file, table or entry does not exist. The caller owns the
// stream.
std::unique_ptr<os::InputStream> AtlasV19::openMapDataEntry(uint32_t k)
{
    std::vector<ComponentFile>& files = components();
    if (k >= mapCount() || files.empty())
        return nullptr;
    // A map without an entry in the component list is looked up in file 0.
    const uint32_t f = k < componentOf().size() ? componentOf()[k] : 0;
    if (f >= files.size())
        return nullptr;
    ComponentFile& file = files[f];
    if (file.searchSectionValue == 0)
        return nullptr;
    os::StreamSource* source = openComponentFile(file);
    std::unique_ptr<os::InputStream> in(source ? source->openStream(0, 0) : nullptr);
    if (!in)
        return nullptr;
    // Tables are ordered by local number: with the table at 1000, local number 3 has its entry at
    // 1012.
    const uint64_t at = uint64_t(file.searchSectionValue) + 4 * uint64_t(localNumberOf(k));
    if (at + 4 > in->size() || !in->seek(int64_t(at), os::seekStart))
        return nullptr;
    return in;
}

// Follows the table entry of map k to its data and returns a stream over everything from there to
// the end of the file. The caller owns the result, as resolveObject() does through its unique_ptr.
// Null when the entry is 0 or points past the end.
os::InputStream* AtlasV19::openExtraData(uint32_t k)
{
    std::unique_ptr<os::InputStream> in = openMapDataEntry(k);
    if (!in)
        return nullptr;
    uint8_t word[4];
    if (!os::readFully(*in, word, 4))
        return nullptr;
    const uint64_t p = os::loadU32(word);
    const uint64_t size = in->size();
    if (p == 0 || p > size)
        return nullptr;
    return new os::WindowInputStream(in.release(), p, size - p);
}

void AtlasV19::resolveObject(MapObjectRef& ref)
{
    if (!holdsFormat19Data()) {
        Atlas::resolveObject(ref);
        return;
    }
    const uint32_t k = ref.objectId;
    Map* map = mapAt(k, ComponentMapState::pinCounted, true, false, nullptr, v19ObjectSections);
    if (!map)
        return;
    // Gives back the pin taken by mapAt() on every way out, exceptions included. The count is
    // tested first because the map list may be empty by then, and state(k) would have nothing to
    // refer to.
    struct PinRelease {
        AtlasV19& atlas;
        uint32_t k;
        ~PinRelease()
        {
            if (atlas.maps().count() != 0)
                atlas.maps().state(k)->releasePin(ComponentMapState::pinCounted);
        }
    } release{*this, k};
    // Maps that are not routable are resolved without extra data, so no component file is opened
    // for them.
    if (!map->isRoutable()) {
        map->resolveObjectWith(ref, nullptr);
        return;
    }
    // Declared after the pin guard, so the stream is closed before the pin is released. A routable
    // map without extra data leaves ref as it is.
    std::unique_ptr<os::InputStream> extra(openExtraData(k));
    if (extra)
        map->resolveObjectWith(ref, extra.get());
}

void AtlasV19::draw(MapPainter& painter, OnlineDataLayer* traffic)
{
    drawPass(painter, traffic, 0);
}

void AtlasV19::drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra)
{
    Atlas::drawPass(painter, traffic, extra);
}

void AtlasV19::endDetailLevelGroup(MapPainter& painter)
{
    painter.drawMap();
    painter.flushObjectsWithPending();
}

void AtlasV19::runComponentPass(uint32_t k, Map& map, MapPainter& painter)
{
    OnlineDataLayer* jams = drawTraffic();
    if (jams && !painter.jamsAllowed())
        jams = nullptr;
    // Each of these cases draws the map without jams. The null test must stay first, as
    // isEnabled() is called on the layer.
    if (!jams || map.hasSpatialTree() || !OnlineDataLayer::jamsShownOnMap() || !jams->isEnabled()) {
        map.drawPass(painter, nullptr, 0);
        return;
    }
    // The layer made for this map lives only until the pass returns. When forMap() gives none, the
    // map is drawn with a null layer.
    std::unique_ptr<OnlineDataLayer> instance(jams->forMap(k));
    if (instance)
        instance->isEnabled();
    map.drawPass(painter, instance.get(), 0);
}
