/*
 * Opens an atlas, an index over component maps kept in separate files or inside one container, and
 * opens, shares and closes those maps on demand. open picks the source of the index; readOpening
 * checks the header, loads the name characters and map entries and fills the per-map states the
 * other methods need. openMapAt takes a map from m_maps or opens it, compares its data stamp with
 * the index and hands it on counted as in use. Index positions count from the start of
 * m_indexSource, which for a container begins behind its header. Damaged index data goes to
 * refuseAtlasIndex.
 */
#include "map/atlas/Atlas.h"

#include "gfx/Canvas.h"
#include "map/AtlasIndex.h"
#include "map/CompoundRecord.h"
#include "map/MapFormatRegistry.h"
#include "map/MapProduct.h"
#include "map/Qm3Container.h"
#include "map/UnknownMapFormatException.h"
#include "map/atlas/AtlasCoverageList.h"
#include "map/atlas/AtlasIndexFault.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/IndexOutOfDateException.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/ProductTable.h"
#include "map/atlas/StaleMapPredicate.h"
#include "os/io/BitReader.h"
#include "os/io/CachedFile.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DataReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/Path.h"
#include "os/io/StreamRange.h"
#include "os/sys/TickCount.h"
#include "os/text/TextConversion.h"

#include <new>
#include <string>

namespace {

// A component name the atlas may join to its folder: relative, without a drive, without
// ".." components; back-slashes as separators.
bool isSafeComponentPath(const os::String& name)
{
    const uint32_t length = name.length();
    if (length == 0 || length > Atlas::maxNameLength)
        return false;
    const os::Char* text = name.c_str();
    if (text[0] == u'\\')
        return false;
    // Only back-slashes separate components here, so callers turn every '/' into one before the
    // check.
    uint32_t start = 0;
    // The loop runs one step past the text and takes a back-slash there, so the last component is
    // tested like the others: "maps\.." is refused at i = 7, where start is 5. A name such as
    // "..a" passes, being three characters long.
    for (uint32_t i = 0; i <= length; ++i) {
        const os::Char c = i < length ? text[i] : u'\\';
        if (c == u':' || c == 0)
            return false;
        if (c != u'\\')
            continue;
        if (i - start == 2 && text[start] == u'.' && text[start + 1] == u'.')
            return false;
        start = i + 1;
    }
    return true;
}


}

ComponentFile::ComponentFile() = default;
ComponentFile::~ComponentFile() = default;
// A move carries the cached streamFactory along, so the source made by openComponentFile stays
// with its entry when readComponents puts the entry into the list.
ComponentFile::ComponentFile(ComponentFile&&) noexcept = default;
ComponentFile& ComponentFile::operator=(ComponentFile&&) noexcept = default;

bool readContainerHeader(os::InputStream& stream, ContainerHead& head, CompoundRecord* record)
{
    // Emptied before the container is checked, so a refused stream leaves no earlier record in
    // place.
    if (record)
        *record = CompoundRecord();
    const Qm3Container container(stream);
    if (!container.accepts(Qm3Container::highestVersion))
        return false;
    head.headerSize = container.size();
    // The place of the table offset depends on the container version. Its value is later used
    // relative to the end of this header, because open starts the index source there.
    head.tableOffset = container.version() == 0 ? container.word(2) : container.word(3);
    stream.seek(head.headerSize, os::seekStart);
    return head.indexHeader.read(stream);
}

Atlas::Atlas(const MapLocation& location)
    : Map(location)
{
}

Atlas::~Atlas()
{
    clearEmbeddedRoadGraphs();
    busyMapCount.store(0, std::memory_order_relaxed);
}

void Atlas::requireIndexBytes(uint64_t position, uint64_t bytes, const char16_t* fault) const
{
    // Without an index stream the size is 0, so a request for one byte or more is refused. The
    // second test subtracts instead of adding, so large values cannot wrap: with 100 bytes,
    // position 90 and 20 bytes fail because 20 > 10. Callers read on without testing a result and
    // rely on refuseAtlasIndex not returning.
    const uint64_t size = m_indexStream ? m_indexStream->size() : 0;
    if (position > size || bytes > size - position)
        refuseAtlasIndex(fault);
}

bool Atlas::open(uint32_t)
{
    if (!source() || !stream())
        return false;
    os::InputStream& base = *stream();
    // A plain atlas file is its own index source; for a container this is replaced below by the
    // range behind the container header.
    m_indexSource = source();
    ContainerHead head;
    if (Qm3Container(base).accepts(Qm3Container::highestVersion)) {
        m_productRecord.reset(new CompoundRecord);
        if (!readContainerHeader(base, head, m_productRecord.get()))
            return false;
        m_containerTableOffset = head.tableOffset;
        // Until product records are read from containers, only the built-in table describes one.
        const uint64_t fileSize = base.size();
        // The record is looked up by file size, passed as low and high 32-bit halves, and data
        // stamp. Without a match m_productRecord becomes null again.
        if (!ProductTable::instance().copyTo(uint32_t(fileSize), uint32_t(fileSize >> 32),
                head.indexHeader.u32(AtlasIndexHeader::dataStamp), *m_productRecord))
            m_productRecord.reset();
        m_ownedIndexSource.reset(new os::StreamRange(source(), head.headerSize, 0, false));
        m_indexSource = m_ownedIndexSource.get();
    }
    m_indexStream.reset(m_indexSource->openStream(0, 0));
    if (!m_indexStream || !AtlasIndexHeader::isValid(m_indexStream.get()))
        return false;
    // The validity test works on the same stream, so the header is read from the start again.
    m_indexStream->seek(0, os::seekStart);
    if (!m_header.read(*m_indexStream))
        return false;
    return readOpening();
}

bool Atlas::readOpening()
{
    os::InputStream& in = *m_indexStream;
    const uint32_t headerLength = m_header.u8(AtlasIndexHeader::headerSize);
    // A header too short to hold its own size fields is not a header.
    if (headerLength < 8)
        return false;
    // Bytes behind the stored header length belong to other data. They are cleared before the
    // fields below are read, so they are not taken for section positions.
    m_header.clearFrom(headerLength);
    const uint32_t entrySize = m_header.u8(AtlasIndexHeader::entrySize);
    const uint32_t count = m_header.u32(AtlasIndexHeader::mapCount);
    // Ids name at most 62 component maps; the entries are read as 68-byte records.
    if (entrySize != IndexMapEntry::size || count > MapObjectId::maxComponentMaps)
        return false;
    const uint32_t tablePosition = m_header.u32(AtlasIndexHeader::mapTable);
    // The largest table allowed is 62 x 68 = 4,216 bytes. The check comes before m_entries is
    // sized.
    requireIndexBytes(tablePosition, uint64_t(count) * entrySize, u"the map table runs past the end of the file");

    if (const uint32_t at = m_header.u32(AtlasIndexHeader::searchSection)) {
        requireIndexBytes(at, 0, u"the search section lies past the end of the file");
        in.seek(at, os::seekStart);
        readSearchSection(in);
    }
    if (const uint32_t at = m_header.u32(AtlasIndexHeader::fileNameChars)) {
        // Two bytes cover the 16-bit count; the dictionary's own read compares the values with the
        // bits that are left.
        requireIndexBytes(at, 2, u"the file name characters run past the end of the file");
        os::BitReader bits(in, at, 0);
        if (!m_fileNameChars.read(bits, false))
            refuseAtlasIndex(u"the file name characters run past the end of the file");
    }
    m_fileNamesBase = m_header.u32(AtlasIndexHeader::fileNames);
    if (const uint32_t at = m_header.u32(AtlasIndexHeader::textPool)) {
        requireIndexBytes(at, 0, u"the text pool lies past the end of the file");
        in.seek(at, os::seekStart);
        m_localizedTexts.read(in);
    }

    m_entries.assign(count, IndexMapEntry());
    // The optional sections above moved this same stream, so the table position has to be set here
    // and not earlier.
    in.seek(tablePosition, os::seekStart);
    for (IndexMapEntry& entry : m_entries) {
        if (!os::readFully(in, entry.bytes, IndexMapEntry::size))
            refuseAtlasIndex(u"the map table runs past the end of the file");
    }
    // initMapStates sizes the states by m_mapCount and copies from m_entries, so both must be
    // complete before it runs.
    m_mapEntrySize = entrySize;
    m_mapCount = count;
    setRect(m_header.rect());
    initMapStates();
    openRoutingAids();
    return true;
}

bool Atlas::loadSections(uint32_t)
{
    return false;
}

void Atlas::readSearchSection(os::InputStream& stream)
{
    const uint64_t at = stream.position();
    // 13 bytes are three 32-bit words and the count byte. The pairs follow at 8 bytes each, so n =
    // 2 needs 16 more.
    requireIndexBytes(at, 13, u"the search section runs past the end of the file");
    os::DataReader reader(stream);
    // The first two words are read only to move past them.
    reader.readUInt32();
    reader.readUInt32();
    m_searchSectionValue = reader.readUInt32();
    const uint32_t n = reader.readByte();
    requireIndexBytes(at + 13, uint64_t(n) * 8, u"the search section runs past the end of the file");
    m_addressSchemes.resize(n);
    for (AddressSchemePair& pair : m_addressSchemes) {
        pair.key = reader.readUInt32();
        pair.value = reader.readUInt32();
    }
}

void Atlas::initMapStates()
{
    // States that already exist are kept, since they may hold open maps and use counts.
    if (m_maps.count() != 0 || m_mapCount == 0)
        return;
    if (!m_maps.allocate(m_mapCount))
        throw std::bad_alloc();
    for (uint32_t k = 0; k < m_mapCount; ++k) {
        ComponentMapState& s = *m_maps.state(k);
        const IndexMapEntry& e = m_entries[k];
        s.scaleMax = e.u8(IndexMapEntry::scaleMax);
        s.scaleMin = e.u8(IndexMapEntry::scaleMin);
        s.coverageBits = e.u8(IndexMapEntry::coverageBits);
        s.rect = e.rect();
        const uint8_t flags = e.u8(IndexMapEntry::flags);
        // The entry's flag bits are translated one by one into the state's own bits. Road graph
        // mode does not come from the index, so its bit is carried over.
        s.flags = uint8_t((s.flags & ComponentMapState::flagRoadGraphMode) |
                          ((flags & IndexMapEntry::flagOverviewOnly) ? ComponentMapState::flagOverviewOnly : 0) |
                          ((flags & IndexMapEntry::flagTransparent) ? ComponentMapState::flagTransparent : 0) |
                          ((flags & IndexMapEntry::flagRoutingMap) ? ComponentMapState::flagRoutingMap : 0));
        for (uint32_t i = 0; i < sizeof s.coverage; ++i)
            s.coverage[i] = e.bytes[IndexMapEntry::coverage + i];
    }
}

bool Atlas::componentName(uint32_t k, os::String& name)
{
    name.clear();
    const IndexMapEntry* e = entry(k);
    if (!e || !m_indexStream)
        return false;
    // 0xFFFFFFFF marks an entry without a name.
    const uint32_t id = e->u32(IndexMapEntry::nameId);
    if (id == 0xFFFFFFFF)
        return false;
    const uint32_t width = m_fileNameChars.indexBits();
    const uint64_t totalBits = m_indexStream->size() * 8;
    // A name id counts coded characters from the names base, not bytes. With base 100, id 10 and
    // 5-bit characters the name starts at bit 800 + 50 = 850, which is byte 106, bit 2.
    uint64_t at = uint64_t(m_fileNamesBase) * 8 + uint64_t(id) * width;
    if (at >= totalBits || at / 8 > 0xFFFFFFFFu)
        return false;
    os::BitReader reader(*m_indexStream, uint32_t(at / 8), uint32_t(at % 8));
    for (;;) {
        // The length limit also ends the loop when width is 0: a table of one character consumes
        // no bits, so the bit position alone would never stop it.
        if (at + width > totalBits || name.length() > maxNameLength)
            return false;
        const uint32_t c = m_fileNameChars.lookup(reader);
        at += width;
        if (c == 0)
            break;
        if (c > 0xFFFF)
            return false;
        name.append(c == u'/' ? u'\\' : char16_t(c));
    }
    return isSafeComponentPath(name);
}

void Atlas::setOpenLocation(uint32_t k)
{
    const IndexMapEntry* e = entry(k);
    // Every opening overwrites m_openLocation. A missing or refused name leaves the path empty,
    // which openMapAt takes as a failure for a separate file, while openContainedMap falls back to
    // the atlas's own path.
    m_openLocation.offset = e ? e->u32(IndexMapEntry::location) : 0;
    os::String name;
    if (componentName(k, name))
        m_openLocation.path = os::Path(os::Path(path()).parentPath(), name).text();
    else
        m_openLocation.path.clear();
}

MapLocation Atlas::unsharedOpenLocation() const
{
    // Strings share their text by a plain count, and a map may be closed on another thread
    // (low memory): a map's location must not share the atlas's text.
    MapLocation where = m_openLocation;
    where.path = os::String(m_openLocation.path.c_str());
    // The path was rebuilt from its characters, which gives the returned location a text buffer of
    // its own.
    return where;
}

Map* Atlas::openContainedMap(uint32_t k, uint32_t sectionMask)
{
    const uint32_t table = m_containerTableOffset;
    // The table holds one 32-bit start for each map, so 3 maps need 12 bytes.
    requireIndexBytes(table, uint64_t(m_mapCount) * 4, u"the container's map table runs past the end of the file");
    std::unique_ptr<os::InputStream> in(m_indexSource->openStream(0, 0));
    if (!in)
        return nullptr;
    os::DataReader reader(*in, uint64_t(table) + 4 * k);
    const uint32_t start = reader.readUInt32();
    // A map ends where the next one starts, and the last one ends at the table itself. With starts
    // 200, 500 and 800 and the table at 1000, the lengths are 300, 300 and 200. The second read
    // continues right behind the first, so the order of the two matters.
    const uint32_t end = k + 1 < m_mapCount ? reader.readUInt32() : table;
    in.reset();
    // A map must lie inside the range and in front of the table.
    if (start >= end || end > m_indexStream->size())
        return nullptr;
    // The range is built on a clone, so the opened map does not read through the source object the
    // atlas keeps using.
    os::StreamSource* range = new os::StreamRange(m_indexSource->clone(), start, end - start, true);
    MapLocation where = unsharedOpenLocation();
    if (where.path.isEmpty())
        where.path = os::String(path().c_str());
    return MapFormatRegistry::openMap(range, where, sectionMask, language());
}

// Looks for an open map first and opens one only if mayOpen allows it. Null means a bad index, a
// map not meant for routing when routingOnly is set, or a map that is not open or could not be
// opened. A data stamp that differs from the index throws IndexOutOfDateException. Both ways leave
// through useMap with one use counted.
Map* Atlas::openMapAt(uint32_t k, uint32_t pinFlags, bool mayOpen, bool routingOnly, bool* openedNow,
    uint32_t sectionMask)
{
    if (k >= m_mapCount)
        return nullptr;
    ComponentMapState& s = *m_maps.state(k);
    if (routingOnly && !s.routingMap())
        return nullptr;
    Map* map = m_maps.acquire(k);
    // Counted as soon as it is acquired, because closeMap passes over a busy map.
    if (map)
        ++s.useCount;
    // A closed map remembered in road graph mode and asked for with mask 3 is opened with
    // roadGraphSections instead, so the embedded copy is tried first. A map that is already open
    // keeps the mask it was asked for with.
    if (s.roadGraphMode() && sectionMask == 3 && !map)
        sectionMask = roadGraphSections;
    if (openedNow)
        *openedNow = false;
    if (!map) {
        if (!mayOpen)
            return nullptr;
        setOpenLocation(k);
        bool fromCopy = false;
        if (sectionMask == roadGraphSections) {
            // A copy no map format accepts leaves the map file itself to open.
            try {
                map = openEmbeddedRoadGraph(k);
            } catch (const UnknownMapFormatException&) {
                map = nullptr;
            }
            fromCopy = map != nullptr;
        }
        if (!map) {
            // A table offset other than 0 tells that the maps lie inside the container; otherwise
            // each one is a file named by the index.
            if (m_containerTableOffset != 0) {
                map = openContainedMap(k, sectionMask);
            } else {
                if (m_openLocation.path.isEmpty())
                    return nullptr;
                MapSourceFactory files;
                const MapLocation where = unsharedOpenLocation();
                os::StreamSource* file = files.createSource(where);
                if (!file)
                    return nullptr;
                map = MapFormatRegistry::openMap(file, where, sectionMask, language());
            }
            if (!map)
                return nullptr;
        }
        // An atlas inside an atlas would draw and search itself without end.
        if (dynamic_cast<Atlas*>(map)) {
            delete map;
            return nullptr;
        }
        // An embedded copy is exempt from the stamp comparison; only a map opened from its own
        // file or container range has to match the entry.
        if (!fromCopy && map->dataStamp() != m_entries[k].u32(IndexMapEntry::dataStamp)) {
            delete map;
            throw IndexOutOfDateException();
        }
        if (openedNow)
            *openedNow = true;
        // Graph mode and use count are set before add makes the map available to other callers, so
        // none of them finds it half prepared or idle.
        map->useSecondaryGraph(s.roadGraphMode());
        ++s.useCount;
        m_maps.add(k, map);
    }
    // The map is in the active array: acquired above or added there.
    return useMap(s, map, pinFlags, sectionMask);
}

void Atlas::closeMap(uint32_t k)
{
    // The open flag is only a first look; acquire below decides whether the map is still there.
    ComponentMapState* s = m_maps.state(k);
    if (!s || !s->isOpen.load(std::memory_order_relaxed) || s->isBusy())
        return;
    Map* map = m_maps.acquire(k);
    if (!map)
        return;
    ++s->useCount;
    // The last drawn map is forgotten before the close request, or the pointer would outlive the
    // map.
    if (m_maps.lastDrawnMap() == map)
        m_maps.setLastDrawnMap(k, nullptr);
    // The mode is saved in the state, which outlives the map, and openMapAt applies it when the
    // map is opened again.
    if (map->usesSecondaryGraph())
        s->flags |= ComponentMapState::flagRoadGraphMode;
    else
        s->flags &= uint8_t(~ComponentMapState::flagRoadGraphMode);
    // This method's own use ends before the request, so it does not stand in the way of the close.
    s->endUse();
    s->requestClose(false);
}

void Atlas::unpinAll(uint32_t pinFlags)
{
    for (uint32_t k = 0; k < m_maps.count(); ++k)
        m_maps.state(k)->unpin(pinFlags);
}

void Atlas::closeStaleMaps(const StaleMapPredicate& stale)
{
    closeIdleMapsWhere([&stale](const Map& map, uint32_t lastUse) { return stale(map, lastUse); });
}

void Atlas::closeIdleMapsWhere(const std::function<bool(const Map& map, uint32_t lastUse)>& close)
{
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        ComponentMapState& s = *m_maps.state(k);
        if (!s.isOpen.load(std::memory_order_relaxed) || s.isBusy())
            continue;
        Map* map = m_maps.acquire(k);
        if (!map)
            continue;
        // The use is held while the predicate looks at the map, so the map stays open during the
        // call.
        ++s.useCount;
        const bool closing = close(*map, s.lastUse);
        // Released before closeMap, which returns without closing when the map is busy.
        s.endUse();
        if (closing)
            closeMap(k);
    }
}

void Atlas::countBusyMaps()
{
    // Summed in a local and stored once, so readers of busyMapCount never see a partial count.
    int32_t busy = 0;
    for (uint32_t k = 0; k < m_maps.count(); ++k)
        busy += m_maps.state(k)->isBusy() ? 1 : 0;
    busyMapCount.store(busy, std::memory_order_relaxed);
}

void Atlas::setLanguage(uint16_t language)
{
    // The atlas's own language changes first, since openMapAt passes it to maps opened later. The
    // loop then tells the maps that are open now; closed ones need no call.
    Map::setLanguage(language);
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        ComponentMapState& s = *m_maps.state(k);
        if (!s.isOpen.load(std::memory_order_relaxed))
            continue;
        Map* map = m_maps.acquire(k);
        if (!map)
            continue;
        ++s.useCount;
        map->setLanguage(language);
        s.endUse();
    }
}

uint32_t Atlas::applyJams(uint32_t mapIndex, OnlineDataStore* store, os::InputStream* stream)
{
    // Without a routing map the answer is 0; otherwise the component map's own result is passed
    // on.
    Map* map = routingMapAt(mapIndex, true, false);
    if (!map)
        return 0;
    return map->applyJams(mapIndex, store, stream);
}

std::vector<ComponentFile>& Atlas::components()
{
    if (!m_componentsRead) {
        // Raised before the read, so a call back into this method meanwhile gets the list as far
        // as it is built instead of starting over. A failure empties the list and lowers the flag,
        // and the next call tries again.
        m_componentsRead = true;
        try {
            readComponents();
        } catch (...) {
            m_components.clear();
            m_componentsRead = false;
            throw;
        }
    }
    return m_components;
}

void Atlas::readComponents()
{
    m_components.clear();
    // Entry 0 stands for the atlas itself. Its owner pointer makes openComponentFile answer the
    // index source instead of opening a file.
    m_components.emplace_back();
    ComponentFile& self = m_components.front();
    self.path = path();
    self.offset = offset();
    self.owner = this;
    self.fileListCount = m_header.u16(AtlasIndexHeader::fileCount);
    self.mapCount = uint16_t(m_header.u32(AtlasIndexHeader::mapCount));
    self.nameIndexPosition = m_header.u32(AtlasIndexHeader::nameIndex);
    self.patternIndexPosition = m_header.u32(AtlasIndexHeader::patternIndex);
    self.searchSectionPosition = m_header.u32(AtlasIndexHeader::searchSection);
    self.searchSectionValue = m_searchSectionValue;
    // Every map belongs to entry 0 until a nested atlas claims it below.
    m_componentOf.assign(m_mapCount, 0);
    m_wordLetters.clear();
    m_wordTripleCount = 0;
    m_wordStatsPosition = 0;

    const uint32_t at = m_header.u32(AtlasIndexHeader::nestedAtlases);
    if (at == 0 || !m_indexStream)
        return;
    requireIndexBytes(at, 2, u"the list of nested atlases runs past the end of the file");
    std::unique_ptr<os::InputStream> in(m_indexSource->openStream(0, 0));
    // Numbers come through reader and name bytes straight from the stream beneath it, so each read
    // must follow the stored order exactly.
    os::DataReader reader(*in, at);
    const uint32_t n = reader.readUInt16();
    // Each record needs at least 25 bytes.
    requireIndexBytes(uint64_t(at) + 2, uint64_t(n) * 25, u"the list of nested atlases runs past the end of the file");
    const os::Path folder = os::Path(path()).parentPath();
    for (uint32_t i = 1; i <= n; ++i) {
        std::string bytes;
        for (;;) {
            const int32_t byte = in->readByte();
            if (byte < 0)
                refuseAtlasIndex(u"a nested atlas's name runs past the end of the file");
            if (byte == 0)
                break;
            // A UTF-8 character takes at most four bytes, so a longer run cannot be a name within
            // maxNameLength. The limit also bounds the memory used before a terminator is found.
            if (bytes.size() >= maxNameLength * 4)
                refuseAtlasIndex(u"a nested atlas's name is too long");
            bytes.push_back(char(byte));
        }
        os::String relative;
        os::fromUtf8(relative, bytes.data(), uint32_t(bytes.size()));
        for (uint32_t c = 0; c < relative.length(); ++c) {
            if (*relative.charAt(c) == u'/')
                *relative.at(c) = u'\\';
        }
        // Only noted here: the rest of the record must still be read, or the next one would start
        // in the wrong place.
        const bool safe = isSafeComponentPath(relative);

        ComponentFile file;
        file.path = os::Path(folder, relative).text();
        const uint64_t recordAt = in->position();
        requireIndexBytes(recordAt, 10, u"the list of nested atlases runs past the end of the file");
        file.offset = reader.readUInt32();
        file.fileListCount = uint16_t(reader.readUInt16());
        file.mapCount = uint16_t(reader.readUInt16());
        // After the 10 fixed bytes come two bytes for each map index and four 32-bit words: 3 maps
        // need 6 + 16 = 22 bytes.
        requireIndexBytes(recordAt + 10, uint64_t(file.mapCount) * 2 + 16, u"the list of nested atlases runs past the end of the file");
        file.mapIndices.resize(file.mapCount);
        for (uint16_t& index : file.mapIndices)
            index = uint16_t(reader.readUInt16());
        file.nameIndexPosition = reader.readUInt32();
        file.patternIndexPosition = reader.readUInt32();
        file.searchSectionPosition = reader.readUInt32();
        file.searchSectionValue = reader.readUInt32();
        if (!safe)
            continue;

        // The source stays with file, which moves into the list below; only the stream opened from
        // it is released in this pass.
        os::StreamSource* source = openComponentFile(file);
        std::unique_ptr<os::InputStream> nested(source->openStream(0, 0));
        AtlasIndexHeader header;
        if (!nested || !header.read(*nested))
            refuseAtlasIndex(u"a nested atlas has no index header");
        readNestedLanguages(file, *nested, header);
        // The number is the position in m_components, not i, because skipped records take no
        // entry. Map indexes outside this atlas are ignored.
        const uint32_t number = uint32_t(m_components.size());
        for (uint16_t index : file.mapIndices) {
            if (index < m_mapCount)
                m_componentOf[index] = uint8_t(number);
        }
        m_components.push_back(std::move(file));
    }
    // The word letters have no position field of their own; they start where the last record
    // ended.
    const uint64_t lettersAt = in->position();
    requireIndexBytes(lettersAt, 4, u"the word letters run past the end of the file");
    const uint32_t letterCount = reader.readUInt32();
    // Two bytes for each letter and four for the triple count behind them: 26 letters need 56
    // bytes. The word statistics begin right after that.
    requireIndexBytes(lettersAt + 4, uint64_t(letterCount) * 2 + 4, u"the word letters run past the end of the file");
    m_wordLetters.resize(letterCount);
    for (uint16_t& letter : m_wordLetters)
        letter = uint16_t(reader.readUInt16());
    m_wordTripleCount = reader.readUInt32();
    m_wordStatsPosition = uint32_t(in->position());
}

// The nested file's text pool languages.
void Atlas::readNestedLanguages(ComponentFile& file, os::InputStream& nested, const AtlasIndexHeader& header)
{
    const uint32_t pool = header.u32(AtlasIndexHeader::textPool);
    const uint64_t nestedSize = nested.size();
    // The sum is taken in 64 bits, so a pool position near the 32-bit limit cannot wrap and pass.
    if (uint64_t(pool) + 4 > nestedSize)
        refuseAtlasIndex(u"a nested atlas's text pool lies past the end of its file");
    os::DataReader languages(nested, pool);
    const uint32_t languageCount = languages.readUInt32();
    // The count is checked before the resize, so a damaged value cannot request memory for more
    // languages than the file could hold.
    if (uint64_t(pool) + 4 + uint64_t(languageCount) * 2 > nestedSize)
        refuseAtlasIndex(u"a nested atlas's text pool runs past the end of its file");
    file.languages.resize(languageCount);
    for (uint16_t& language : file.languages)
        language = uint16_t(languages.readUInt16());
}

os::StreamSource* Atlas::openComponentFile(ComponentFile& file)
{
    // The returned source belongs to the atlas or to file, so callers must not delete it.
    if (file.owner)
        return m_indexSource;
    // Created at the first call and kept, so later calls for the same entry share one source.
    if (!file.streamFactory) {
        std::unique_ptr<os::StreamSource> cached(new os::CachedFile(file.path));
        // An atlas that starts inside a larger file is read through a range, which makes its own
        // positions count from 0. release hands the file source to that range.
        if (file.offset != 0)
            cached.reset(new os::StreamRange(cached.release(), file.offset, 0, true));
        file.streamFactory = std::move(cached);
    }
    return file.streamFactory.get();
}
