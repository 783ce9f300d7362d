/*
 * Builds the index file of an atlas folder from the maps a folder scan found. createAtlas writes
 * sections one after another into a scratch file and notes their positions in a header kept in
 * memory, which is written over the placeholder at the start once the sections are done. Current
 * atlases in sub-folders are read first, and their entries stand in for opening the maps they
 * cover; other maps are opened for their facts, names, road graphs and coverage. Map indexes are
 * handed out in the maps loop, so the type index import, the search pairs and the junctions depend
 * on that loop having run.
 */
#include "map/atlas/indexer/CreateAtlas.h"

#include "map/AtlasIndex.h"
#include "map/Map.h"
#include "map/RoadExtraReader.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/RenderStatistics.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/indexer/AddressIndexer.h"
#include "map/atlas/indexer/BorderNode.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/indexer/IndexFileList.h"
#include "map/atlas/indexer/IndexListener.h"
#include "map/atlas/indexer/IndexNameTable.h"
#include "map/atlas/indexer/IndexScratchBuffer.h"
#include "map/atlas/indexer/IndexClassTable.h"
#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "map/atlas/indexer/NestedAtlas.h"
#include "map/atlas/indexer/ProgressPlan.h"
#include "map/atlas/indexer/RoadGraphCopy.h"
#include "map/atlas/indexer/RoadLinkTableWriter.h"
#include "map/atlas/indexer/TextPool.h"
#include "os/core/Exception.h"
#include "os/core/HashMap.h"
#include "os/io/BitWriter.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamRange.h"
#include "os/io/StreamSource.h"
#include "os/sys/Progress.h"
#include "os/sys/TickCount.h"

#include <algorithm>
#include <memory>
#include <set>

namespace createatlas {

constexpr uint32_t outputBufferSize = 16384;

void setWord(AtlasIndexHeader& header, uint32_t offset, uint32_t value)
{
    // Stored lowest byte first whatever the machine's byte order: 0x80000000 becomes 00 00 00 80.
    for (int i = 0; i < 4; ++i)
        header.bytes[offset + i] = uint8_t(value >> (8 * i));
}

void setWord(IndexMapEntry& entry, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        entry.bytes[offset + i] = uint8_t(value >> (8 * i));
}

void writeIndexWord(os::OutputStream& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(out, bytes, 4);
}

void padTo4(os::OutputStream& out)
{
    static const uint8_t zeros[4] = {};
    // At position 10 two zero bytes follow; at 12 nothing is written.
    const uint64_t at = out.position();
    if (at % 4 != 0)
        os::writeAll(out, zeros, uint32_t(4 - at % 4));
}

os::String indexExtensionOf(const os::Path& path)
{
    os::String extension = path.extension();
    extension.toLower();
    return extension;
}

bool isOwnFormat(const os::Path& path)
{
    return MapFormatRegistry::instance().isOwnMap(indexExtensionOf(path).c_str());
}

void widen(AtlasIndexHeader& header, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    // The header keeps the bounds as unsigned words, so they are turned back to signed before
    // comparing; otherwise a negative coordinate would count as a huge one. The box starts inside
    // out (largest minimum, smallest maximum), so the first map's bounds replace the starting
    // values.
    setWord(header, AtlasIndexHeader::minX, uint32_t(std::min(int32_t(header.u32(AtlasIndexHeader::minX)), minX)));
    setWord(header, AtlasIndexHeader::minY, uint32_t(std::min(int32_t(header.u32(AtlasIndexHeader::minY)), minY)));
    setWord(header, AtlasIndexHeader::maxX, uint32_t(std::max(int32_t(header.u32(AtlasIndexHeader::maxX)), maxX)));
    setWord(header, AtlasIndexHeader::maxY, uint32_t(std::max(int32_t(header.u32(AtlasIndexHeader::maxY)), maxY)));
}

LocalizedText localized(const LanguageTextList& list)
{
    LocalizedText out;
    for (const LanguageText& entry : list)
        out.set(entry.language, entry.text);
    return out;
}

// The scratch file the index is written to: created exclusively beside the index,
// renamed over it by commit, removed on every other way out.
class IndexOutput {
public:
    explicit IndexOutput(const os::Path& target)
        : m_target(target)
        , m_temporary(os::FileSystem::temporaryFor(target))
    {
        // If the file cannot be created the constructor throws and the destructor does not run, so
        // a file that was already there under that name is not removed.
        std::unique_ptr<os::FileOutputStream> file(os::FileSystem::createTemporary(m_temporary));
        m_file = file.get();
        // The buffer owns the file from here on.
        m_buffer.reset(new os::BufferedOutputStream(file.release(), outputBufferSize));
    }
    ~IndexOutput()
    {
        if (m_committed)
            return;
        try {
            m_file->close();
        } catch (const os::Exception&) {
            // The file goes anyway.
        }
        m_buffer.reset();
        os::FileSystem::remove(m_temporary, false);
    }
    os::OutputStream& stream() { return *m_buffer; }
    void commit()
    {
        // The buffered bytes must reach the file before it is closed, and the file must be closed
        // before it is renamed.
        m_buffer->flush();
        m_file->close();
        m_buffer.reset();
        // Set before the rename because the buffer, and with it the file m_file points to, is
        // already gone: should the rename throw, the destructor must not close it again.
        m_committed = true;
        os::FileSystem::replaceWithTemporary(m_temporary, m_target);
    }

private:
    os::Path m_target;
    os::Path m_temporary;
    os::FileOutputStream* m_file = nullptr;
    std::unique_ptr<os::BufferedOutputStream> m_buffer;
    bool m_committed = false;
};

struct DurationRecorder {
    uint32_t start = os::tickCount();
    // Runs on each way out of createAtlas once the recorder exists, exceptions and early returns
    // included. The unsigned difference stays right when the tick counter wraps once during the
    // build.
    ~DurationRecorder() { RenderStatistics::indexingTime.store(os::tickCount() - start); }
};

// What the maps' road graphs give the index: the copies' border nodes by map border node
// id, the border nodes to join and the header totals.
struct RoadGraphBuild {
    os::HashMap<uint32_t, uint32_t> nodeIds;
    BorderNodeList borderNodes;
    uint32_t roadNodeTotal = 0;
    uint32_t roadLinkTotal = 0;
    uint32_t maxTransitions = 0;
};

uint32_t saturatingSum(uint32_t a, uint32_t b)
{
    // Tests against the room left above a, since a + b could already have wrapped: 0xFFFFFFF0 plus
    // 0x20 gives 0xFFFFFFFF, not 0x10.
    return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b;
}

// The road-graph copy of a routable map, its totals and its border nodes in graph mode 1,
// then 0. A map that writes no copy keeps the directory pair (0, 0).
void copyRoadGraph(Map& map, os::OutputStream& out, uint32_t mapIndex, RoadGraphBuild& build, uint32_t& offset,
    uint32_t& size)
{
    offset = uint32_t(out.position());
    size = 0;
    // The atlas routes through a routing map with or without a copy, reading the map's own
    // nodes: its link and transition counts size the buffers every reader of the atlas's
    // nodes hands in, so they count either way.
    build.roadLinkTotal = saturatingSum(build.roadLinkTotal, map.maxNodeLinks());
    build.maxTransitions = std::max(build.maxTransitions, map.maxNodeTransitions());
    // addRoadGraph also records the copy's border nodes in nodeIds, which writeJunctions later
    // uses to turn map node ids into node numbers of the copies.
    if (!addRoadGraph(map, out, mapIndex, build.nodeIds)) {
        offset = 0;
        return;
    }
    size = uint32_t(out.position()) - offset;
    if (size == 0)
        offset = 0;
    build.roadNodeTotal = saturatingSum(build.roadNodeTotal, map.roadNodeCount());
    collectBorderNodes(map, 1, mapIndex, build.borderNodes);
    collectBorderNodes(map, 0, mapIndex, build.borderNodes);
    // collectBorderNodes leaves the map switched to the last mode it selected. The caller goes on
    // using the same map, so it is put back to the primary graph.
    map.useSecondaryGraph(false);
}

// The junctions between the copied road graphs: the border nodes at one place joined into
// rings, the road link table of the rings and the node-ring section naming each ring's
// nodes in the copies. Matching takes the first half of the step.
void writeJunctions(AtlasIndexHeader& header, os::OutputStream& out, RoadGraphBuild& build, os::Progress& progress,
    int32_t from, int32_t to)
{
    BorderNodeList& list = build.borderNodes;
    if (list.empty() || progress.isCancelled())
        return;
    // With a step from 40 to 50, matching reports within 40 to 45.
    const int32_t half = from + (to - from) / 2;
    os::Progress matching = os::Progress::child(progress, from, half, 0, 100);
    // The link table is written while the rings are whole and needs no graph copies. The node-ring
    // section below depends on nodeIds, so it is left out when no copy recorded a border node.
    if (matchBorderNodes(list, uint32_t(list.size()), &matching) != 0) {
        padTo4(out);
        setWord(header, AtlasIndexHeader::roadLinkTable, writeRoadLinkTable(out, list));
    }
    progress.setValue(half);
    if (build.nodeIds.empty()) {
        list.clear();
        return;
    }
    padTo4(out);
    const auto start = uint32_t(out.position());
    bool wrote = false;
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (list[i].ring == BorderNode::noRing) {
            build.nodeIds.erase(list[i].id);
            continue;
        }
        values.clear();
        uint32_t member = i;
        do {
            // Each id is erased as it is used, so a ring is written by its first member alone: for
            // the ring 2, 5, 9 the walk from 2 takes the values, and the walks from 5 and 9 find
            // none and stop at the size test. Members without a copied node are passed over, and
            // fewer than two values join nothing.
            if (const uint32_t* graphNode = build.nodeIds.find(list[member].id)) {
                values.push_back(*graphNode);
                build.nodeIds.erase(list[member].id);
            }
            member = list[member].ring;
        } while (member != i && member != BorderNode::noRing);
        if (values.size() < 2)
            continue;
        const uint8_t count = uint8_t(std::min<size_t>(values.size(), maxRingMembers));
        // A record is a count byte and its words without padding, so a ring of three takes 13
        // bytes. Written counts are at least 2, which leaves 0 free to end the section.
        os::writeAll(out, &count, 1);
        for (uint32_t k = 0; k < count; ++k)
            writeIndexWord(out, values[k]);
        wrote = true;
    }
    if (wrote) {
        // The end byte and the header word go in only when a ring was written; otherwise nodeRings
        // stays 0.
        const uint8_t end = 0;
        os::writeAll(out, &end, 1);
        setWord(header, AtlasIndexHeader::nodeRings, start);
    }
    list.clear();
}

void clearCoverage(IndexMapEntry& entry)
{
    std::fill(entry.bytes + IndexMapEntry::coverage, entry.bytes + IndexMapEntry::size, 0);
}

// The map's coverage polygons bit-packed at the stream's position as its coverage source
// gives them (stored values, relative to the source's base point); the entry's coverage
// descriptor names them. The descriptor stays cleared when the map has none, when its
// entry has no coverage bits to place them with, or when the polygons would run past the
// map's data (a damaged block; bytes already written stay unreferenced).
void copyCoveragePolygons(Map& map, os::OutputStream& out, IndexMapEntry& entry)
{
    clearCoverage(entry);
    if (entry.u8(IndexMapEntry::coverageBits) == 0 || !map.hasCoveragePolygons())
        return;
    std::unique_ptr<Map::CoverageSource> source(map.coverageSource());
    if (!source || source->polygonCount() == 0)
        return;
    const uint32_t countBits = source->countWidth();
    const uint32_t xBits = source->xWidth();
    const uint32_t yBits = source->yWidth();
    // A count width of 0 could not store the number of points. Coordinate widths of 0 are
    // accepted, and widths above 32 would not fit the words written below.
    if (countBits == 0 || countBits > 32 || xBits > 32 || yBits > 32)
        return;
    // The polygons cannot hold more bits than the map's file.
    uint64_t budget = map.source() ? map.source()->size() : map.stream() ? map.stream()->size() : 0;
    if (budget == 0)
        return;
    // The budget is kept in bits. Each polygon's cost is taken off before its points are read, so
    // a damaged point count stops the copy at once: 10 points with 8 count bits and 12 bits per
    // coordinate cost 8 + 10 * 24 = 248. The product is 64 bits wide because a 32-bit count times
    // up to 64 bits would overflow a word.
    budget *= 8;
    const auto position = uint32_t(out.position());
    const uint32_t count = source->polygonCount();
    os::BitWriter bits(out);
    try {
        for (uint32_t p = 0; p < count; ++p) {
            // The source already stands at its first polygon, so it is advanced only from the
            // second one on.
            if (p > 0 && !source->nextPolygon())
                return;
            const uint32_t points = source->pointCount();
            const uint64_t cost = countBits + uint64_t(points) * (xBits + yBits);
            if (cost > budget)
                return;
            budget -= cost;
            bits.write(countBits, points);
            gfx::Point point;
            for (uint32_t k = 0; k < points; ++k) {
                if (!source->nextPoint(point))
                    return;
                bits.write(xBits, uint32_t(point.x));
                bits.write(yBits, uint32_t(point.y));
            }
        }
    } catch (const os::EOFException&) {
        return;
    }
    bits.flush();
    // The descriptor is filled in last, after the flush, so every early return above leaves it
    // cleared and no reader is pointed at a partial list. It holds the byte position, the polygon
    // count and the base point as words, then the three bit widths that are needed to unpack the
    // polygons.
    setWord(entry, IndexMapEntry::coverage, position);
    setWord(entry, IndexMapEntry::coverage + 4, count);
    setWord(entry, IndexMapEntry::coverage + 8, uint32_t(source->baseX()));
    setWord(entry, IndexMapEntry::coverage + 12, uint32_t(source->baseY()));
    entry.bytes[IndexMapEntry::coverage + 16] = uint8_t(countBits);
    entry.bytes[IndexMapEntry::coverage + 17] = uint8_t(xBits);
    entry.bytes[IndexMapEntry::coverage + 18] = uint8_t(yBits);
}

// The atlas title of one language: the first non-empty piece of the maps' titles, then
// every other distinct piece in code-unit order, each after a line feed.
os::String atlasTitleFor(uint16_t language, const std::vector<LocalizedText>& titles,
    const std::vector<uint16_t>& defaults)
{
    os::String head;
    std::set<os::String> others;
    for (size_t i = 0; i < titles.size(); ++i) {
        // A map without a title in this language contributes the one in its own default language;
        // a map with neither adds nothing.
        const os::String* title = titles[i].find(language);
        if (!title || title->isEmpty())
            title = titles[i].find(defaults[i]);
        if (!title || title->isEmpty())
            continue;
        uint32_t start = 0;
        // A title may hold several pieces divided by bars. The test includes the length itself, so
        // "A|" yields "A" and an empty piece, which is dropped, and then ends because start has
        // passed the length.
        while (start <= title->length()) {
            uint32_t end = title->find(u'|', start);
            if (end == os::npos)
                end = title->length();
            const os::String piece = title->substr(start, end - start);
            start = end + 1;
            if (piece.isEmpty())
                continue;
            if (head.isEmpty())
                head = piece;
            else if (piece != head)
                others.insert(piece);
        }
    }
    // The set both sorts the pieces and drops duplicates. The titles "Alps|Roads" and
    // "Roads|Alps|Hills" give Alps, Hills and Roads on three lines.
    for (const os::String& piece : others) {
        head.append(u'\n');
        head.append(piece);
    }
    return head;
}

}

using namespace createatlas;

// Returns 0 when there is nothing to index, -1 when cancelled by the end of the maps loop, and
// otherwise the number of map entries, or of nested atlases when the first of those lies in a
// container. Failures leave as exceptions. Leaving before the commit drops the scratch file and
// keeps an existing index as it was. The scan is changed on the way: nested index files are
// appended to its maps.
int32_t createAtlas(MapFolderScan& scan, os::Progress& progress, std::vector<os::String>* rejected,
    bool buildSearchIndex, AddressIndexBuilderFactory* builders, const IndexClassTable* classes)
{
    progress.setPercent(0, true);
    DurationRecorder duration;
    const os::Path folder = scan.indexPath.parentPath();
    if (scan.maps.empty())
        return 0;
    // Only the first map past the limit is looked at here. When it does not cause the exception
    // the build goes on, and the maps loop turns away those that no longer fit.
    if (scan.maps.size() > maxIndexMaps) {
        const MapDescriptor& beyond = scan.maps[maxIndexMaps];
        if (beyond.isRoutable() && !beyond.isRoutingMap())
            throw TooManyRoutingMapsException(folder.text());
    }
    os::Path target = scan.indexPath;
    // When the scan names a container as the index, the result goes into an index file of its own
    // beside it, so the commit does not replace the container.
    if (isAtlasMapExtension(indexExtensionOf(target).c_str()))
        target = os::Path(folder, os::String::format(u"Index.%03d.qti", atlasIndexVersion));

    IndexOutput output(target);
    os::OutputStream& out = output.stream();
    AtlasIndexHeader header;
    setWord(header, AtlasIndexHeader::magic, AtlasIndexHeader::magicValue);
    header.bytes[AtlasIndexHeader::version] = uint8_t(atlasIndexVersion);
    header.bytes[AtlasIndexHeader::headerSize] = AtlasIndexHeader::size;
    header.bytes[AtlasIndexHeader::entrySize] = IndexMapEntry::size;
    setWord(header, AtlasIndexHeader::minX, 0x7FFFFFFF);
    setWord(header, AtlasIndexHeader::minY, 0x7FFFFFFF);
    setWord(header, AtlasIndexHeader::maxX, 0x80000000);
    setWord(header, AtlasIndexHeader::maxY, 0x80000000);
    // Starts at 19 and is only ever lowered, by older own maps and by nested atlases, so it ends
    // as the lowest format met.
    setWord(header, AtlasIndexHeader::mapsFormat, 19);
    // Reserves the header's room at position 0; the sections follow it, and the finished header is
    // written over it at the end.
    os::writeAll(out, header.bytes, AtlasIndexHeader::size);

    // Large tables: kept off the stack. The work space outlives the builders that share it;
    // only the address indexer works in it, so a build without one has none.
    std::unique_ptr<IndexScratchBuffer> scratch;
    if (buildSearchIndex && builders)
        scratch = std::make_unique<IndexScratchBuffer>();
    auto typeIndexOwner = std::make_unique<MapTypeIndexBuilder>(nullptr, nullptr, scratch.get());
    MapTypeIndexBuilder& typeIndex = *typeIndexOwner;
    if (classes)
        typeIndex.applyClassTable(*classes);
    std::unique_ptr<IndexListener> listenerOwner;
    if (buildSearchIndex && builders)
        listenerOwner = std::make_unique<AddressIndexer>(folder, 0, *builders, scratch.get());
    else
        listenerOwner = std::make_unique<IndexListener>();
    IndexListener& listener = *listenerOwner;
    bool searchData = false;
    ProgressPlan plan;
    plan.setWeight(3, 1);
    progress.setRange(0, plan.total());

    // Nested atlases: current sub-folder atlases taken over whole.
    const auto scanned = uint32_t(scan.maps.size());
    std::vector<std::unique_ptr<NestedAtlas>> nested;
    std::vector<os::String> visitedTops;
    std::vector<MapKey> keys;
    makeMapKeys(scan.maps, keys);
    std::vector<MapDescriptor> nestedFiles;
    if (scan.mapFileCount != 0 || os::FileSystem::countDirectories(os::Path(folder, u"*")) != 0) {
        plan.setCurrent(0);
        os::Progress discovery = plan.stepProgress(progress, 0, int32_t(scanned));
        for (uint32_t i = 0; i < scanned; ++i) {
            discovery.setValue(int32_t(i));
            const MapDescriptor& map = scan.maps[i];
            // Offset 0 means a map file of its own, and its topmost sub-folder is looked at:
            // "a/b/c" leads to "a". A map at another offset lies inside a container, and then the
            // container's own path is used.
            const bool plain = map.offset == 0;
            const os::Path path(map.path);
            os::Path rel = path.relativeTo(folder);
            if (plain)
                rel = rel.parentPath();
            if (!rel.isValid() || (plain && !isOwnFormat(path)))
                continue;
            os::Path top = rel;
            while (plain && top.parentPath().isValid())
                top = top.parentPath();
            if (std::find(visitedTops.begin(), visitedTops.end(), top.text()) != visitedTops.end())
                continue;
            // Noted before the sub-scan, so a sub-folder that turns out unusable is not scanned
            // again for its other maps. Those maps are then opened one by one in the maps loop.
            visitedTops.push_back(top.text());
            const MapFolderScan sub(os::Path(folder, top.text()));
            os::Path subIndex;
            if (sub.needsRebuild(nullptr, &subIndex))
                continue;
            auto record = std::make_unique<NestedAtlas>();
            const bool container = isAtlasMapExtension(indexExtensionOf(subIndex).c_str());
            readNestedAtlas(*record, subIndex.text(), container ? containerHeaderSizeOf(subIndex.text()) : 0, keys,
                scan.maps);
            // Taken over one level deep only.
            if (record->header.u32(AtlasIndexHeader::nestedAtlases) != 0 || record->entries.empty())
                continue;
            MapDescriptor file(subIndex.text(), record->headerSize);
            // The descriptor of a nested index file carries that index's data stamp in header
            // bytes 12 to 15, lowest byte first.
            const uint32_t stamp = record->header.u32(AtlasIndexHeader::dataStamp);
            for (int b = 0; b < 4; ++b)
                file.header[12 + b] = uint8_t(stamp >> (8 * b));
            // Collected aside and appended after the loop, because growing scan.maps here would
            // invalidate the reference to the current map.
            nestedFiles.push_back(file);
            widen(header, int32_t(record->header.u32(AtlasIndexHeader::minX)),
                int32_t(record->header.u32(AtlasIndexHeader::minY)), int32_t(record->header.u32(AtlasIndexHeader::maxX)),
                int32_t(record->header.u32(AtlasIndexHeader::maxY)));
            const uint32_t nestedFlags = record->header.u32(AtlasIndexHeader::flags);
            // Bit 2 is passed on from the nested header directly. Bit 1, the presence of search
            // data, goes through searchData and is set near the end.
            setWord(header, AtlasIndexHeader::flags, header.u32(AtlasIndexHeader::flags) | (nestedFlags & 2));
            searchData = searchData || (nestedFlags & 1) != 0;
            nested.push_back(std::move(record));
        }
    } else {
        plan.setWeight(0, 0);
    }
    scan.maps.insert(scan.maps.end(), nestedFiles.begin(), nestedFiles.end());
    progress.setValue(plan.boundary(0));

    // File names and the file list.
    IndexNameTable names;
    // Takes in the nested index files as well, since they are already appended. The names must all
    // be added before the dictionary and the names are written, and nameIdOf is asked for them
    // later.
    for (const MapDescriptor& map : scan.maps)
        names.add(os::Path(map.path).relativeTo(folder).text());
    setWord(header, AtlasIndexHeader::fileNameChars, uint32_t(names.writeNameDictionary(out)));
    setWord(header, AtlasIndexHeader::fileNames, uint32_t(names.writeNames(out)));
    setWord(header, AtlasIndexHeader::fileList, uint32_t(out.position()));
    writeIndexFileList(header, out, names, folder, scan.maps);

    std::vector<const NestedMapEntry*> nestedItemOf(scanned, nullptr);
    std::vector<std::vector<const NestedMapEntry*>> furtherItems(scanned);
    uint32_t standIns = 0;
    for (const auto& record : nested) {
        setWord(header, AtlasIndexHeader::mapsFormat,
            std::min(header.u32(AtlasIndexHeader::mapsFormat), record->header.u32(AtlasIndexHeader::mapsFormat)));
        for (const NestedMapEntry& entry : record->entries) {
            // An entry without a descriptor among the scanned maps has nothing to stand in for.
            if (entry.descriptorIndex >= scanned)
                continue;
            ++standIns;
            // Several nested atlases may cover the same map. The first entry supplies the facts;
            // the further ones are kept because their atlases also need the map's new index.
            if (!nestedItemOf[entry.descriptorIndex])
                nestedItemOf[entry.descriptorIndex] = &entry;
            else
                furtherItems[entry.descriptorIndex].push_back(&entry);
        }
    }
    {
        const int32_t n = int32_t(scanned);
        const int32_t m = int32_t(standIns);
        const int32_t q = std::clamp((n - m) * 30 / (n * 6), 1, 5);
        const int32_t r = std::max(30 / 2 - 2 * q - plan.weight(0) - 1, 1);
        plan.setWeight(4, q);
        plan.setWeight(1, r);
        plan.setWeight(2, r);
    }

    // The maps.
    plan.setCurrent(1);
    os::Progress mapsStep = plan.stepProgress(progress, 1, int32_t(scanned));
    std::vector<IndexMapEntry> entries;
    std::vector<LocalizedText> titles;
    std::vector<LocalizedText> copyrights;
    std::vector<std::vector<uint16_t>> mapLanguages;
    std::vector<uint16_t> defaults;
    std::vector<std::pair<uint32_t, uint32_t>> roadGraphs;
    RoadGraphBuild roadGraph;
    for (uint32_t i = 0; i < scanned && !progress.isCancelled(); ++i) {
        mapsStep.setValue(int32_t(i));
        const MapDescriptor& descriptor = scan.maps[i];
        const os::Path path(descriptor.path);
        if (!isOwnFormat(path) && !isAtlasMapExtension(indexExtensionOf(path).c_str()))
            continue;
        if (entries.size() >= maxIndexMaps) {
            if (rejected)
                rejected->push_back(descriptor.path);
            continue;
        }
        // The index is the place the entry will take in entries, so a map that drops out before
        // the push at the end of the loop leaves its index to the next one.
        const auto mapIndex = uint32_t(entries.size());
        IndexMapEntry entry;
        LocalizedText mapTitles;
        LocalizedText mapCopyrights;
        std::vector<uint16_t> languages;
        std::unique_ptr<Map> map;
        // Opened for its facts, not only for its road graph: the type index and the
        // listener see it.
        bool openedForFacts = false;
        uint32_t graphOffset = 0;
        uint32_t graphSize = 0;
        auto openComponent = [&descriptor]() -> std::unique_ptr<Map> {
            MapLocation location(descriptor.path, descriptor.offset, nullptr);
            MapSourceFactory files;
            try {
                // A map that cannot be read or parsed comes back as null, so the caller decides: a
                // map needed for its facts is rejected, while one wanted just for its road graph
                // keeps its entry without a copy.
                return std::unique_ptr<Map>(
                    MapFormatRegistry::openMap(files.createSource(location), location, 7, Map::ownLanguage));
            } catch (const MapFormatException&) {
                return nullptr;
            } catch (const os::IOException&) {
                return nullptr;
            }
        };
        try {
            if (const NestedMapEntry* item = nestedItemOf[i]) {
                entry = item->entry;
                mapTitles = item->titleText;
                mapCopyrights = item->noticeText;
                // Each nested atlas that holds this map learns its new index here; the type index
                // import and the search pairs below translate with this table.
                item->nested->newMapIndex[item->indexInNested] = uint16_t(mapIndex);
                for (const NestedMapEntry* further : furtherItems[i])
                    further->nested->newMapIndex[further->indexInNested] = uint16_t(mapIndex);
                os::Vector<uint16_t> list;
                item->nested->languages.languagesOf(item->indexInNested, list);
                languages.assign(list.begin(), list.end());
                const uint16_t fallback = item->nested->languages.defaultLanguageOf(item->indexInNested);
                if (languages.empty() && fallback != MapLanguageTable::noLanguage)
                    languages.push_back(fallback);
                else if (fallback != MapLanguageTable::noLanguage) {
                    languages.erase(std::remove(languages.begin(), languages.end(), fallback), languages.end());
                    languages.insert(languages.begin(), fallback);
                }
                // Its coverage polygons lie in the other file: the descriptor is cleared, and
                // written anew below when the map is opened for its road graph.
                clearCoverage(entry);
                const int32_t minX = int32_t(entry.u32(IndexMapEntry::minX));
                widen(header, minX, int32_t(entry.u32(IndexMapEntry::minY)), int32_t(entry.u32(IndexMapEntry::maxX)),
                    int32_t(entry.u32(IndexMapEntry::maxY)));
            } else {
                map = openComponent();
                if (!map) {
                    if (rejected)
                        rejected->push_back(descriptor.path);
                    continue;
                }
                if (descriptor.isOwnMap() && descriptor.version() < header.u32(AtlasIndexHeader::mapsFormat))
                    setWord(header, AtlasIndexHeader::mapsFormat, descriptor.version());
                // The entry describes the primary road graph.
                map->useSecondaryGraph(false);
                setWord(entry, IndexMapEntry::dataStamp, descriptor.dataStamp());
                const gfx::Rect rect = map->rect();
                // The index keeps bounds at twice the map's rectangle values. Entries taken over
                // from a nested atlas are doubled already and are used unchanged.
                setWord(entry, IndexMapEntry::minX, uint32_t(rect.minX * 2));
                setWord(entry, IndexMapEntry::minY, uint32_t(rect.minY * 2));
                setWord(entry, IndexMapEntry::maxX, uint32_t(rect.maxX * 2));
                setWord(entry, IndexMapEntry::maxY, uint32_t(rect.maxY * 2));
                widen(header, rect.minX * 2, rect.minY * 2, rect.maxX * 2, rect.maxY * 2);
                // The scale range is the low bytes of the header words 36 and 38.
                entry.bytes[IndexMapEntry::scaleMax] = uint8_t(descriptor.u16(36));
                entry.bytes[IndexMapEntry::scaleMin] = uint8_t(descriptor.u16(38));
                if (descriptor.isRoutable())
                    entry.bytes[IndexMapEntry::coverageBits] = uint8_t(map->roadCoordinateBits());
                if ((descriptor.u32(68) >> 24) & 1)
                    entry.bytes[IndexMapEntry::flags] |= IndexMapEntry::flagOverviewOnly;
                // Needs both the descriptor and the opened map to agree. The flag decides below
                // whether a road graph is copied, for entries taken over from nested atlases too.
                if (descriptor.isRoutable() && map->isRoutable())
                    entry.bytes[IndexMapEntry::flags] |= IndexMapEntry::flagRoutingMap;
                if (map->isBackgroundFree())
                    entry.bytes[IndexMapEntry::flags] |= IndexMapEntry::flagTransparent;
                if (map->indexFlag())
                    entry.bytes[IndexMapEntry::flags] |= IndexMapEntry::flagListed;
                setWord(entry, IndexMapEntry::indexWord, map->indexWord());
                openedForFacts = true;
                uint16_t year = 0;
                uint8_t month = 0;
                uint8_t day = 0;
                map->dataDate(year, month, day);
                entry.bytes[IndexMapEntry::year] = uint8_t(year);
                entry.bytes[IndexMapEntry::year + 1] = uint8_t(year >> 8);
                entry.bytes[IndexMapEntry::month] = month;
                entry.bytes[IndexMapEntry::day] = day;
                LanguageTextList titleList;
                LanguageTextList copyrightList;
                LanguageTextList thirds;
                map->describe(titleList, copyrightList, thirds);
                mapTitles = localized(titleList);
                mapCopyrights = localized(copyrightList);
                if ((header.u32(AtlasIndexHeader::flags) & 2) == 0 && map->isRoutable())
                    setWord(header, AtlasIndexHeader::flags, header.u32(AtlasIndexHeader::flags) | 2);
            }
            // Set for taken-over entries as well: their name id and location belong to the nested
            // index and mean nothing in this one.
            setWord(entry, IndexMapEntry::nameId, names.nameIdOf(path.relativeTo(folder).text()));
            setWord(entry, IndexMapEntry::location, descriptor.offset);
            if ((entry.u8(IndexMapEntry::flags) & IndexMapEntry::flagRoutingMap) != 0) {
                if (!map)
                    map = openComponent();
                if (map && map->isRoutable()) {
                    padTo4(out);
                    copyRoadGraph(*map, out, mapIndex, roadGraph, graphOffset, graphSize);
                }
            }
            if (map)
                copyCoveragePolygons(*map, out, entry);
            // Maps opened merely for their road graph are left out here. Their names arrive with
            // the nested type index in the next step and would otherwise be entered twice.
            if (map && openedForFacts) {
                typeIndex.beginMap(uint16_t(mapIndex));
                map->exportNames(typeIndex);
                typeIndex.endMap(out, uint16_t(mapIndex));
                typeIndex.flushNames();
                if (typeIndex.errorCode() != 0)
                    throw CreateAtlasException(typeIndex.errorCode());
                if (map->hasAddressDetails())
                    searchData = listener.addMap(mapIndex, *map) || searchData;
                os::Vector<uint16_t> list;
                map->languages(list);
                languages.assign(list.begin(), list.end());
            }
        } catch (const MapFormatException&) {
            // A damaged map is reported and dropped, and the build goes on with the next one.
            if (rejected)
                rejected->push_back(descriptor.path);
            continue;
        }
        // The six lists grow together, one item per accepted map, so the map index selects the
        // same map in each of them.
        entries.push_back(entry);
        titles.push_back(mapTitles);
        copyrights.push_back(mapCopyrights);
        defaults.push_back(languages.empty() ? MapLanguageTable::noLanguage : languages.front());
        mapLanguages.push_back(languages);
        roadGraphs.push_back({graphOffset, graphSize});
    }
    // Asked once, so the nested step and the return below act on the same answer.
    const bool cancelled = progress.isCancelled();
    progress.setValue(plan.boundary(1));

    // Nested type indexes.
    plan.setCurrent(2);
    os::Progress nestedStep = plan.stepProgress(progress, 2, int32_t(nested.size()));
    for (size_t k = 0; k < nested.size(); ++k) {
        const auto& record = nested[k];
        nestedStep.setValue(int32_t(k));
        if (cancelled || record->header.u32(AtlasIndexHeader::typeTable) == 0)
            continue;
        typeIndex.beginMap(0);
        os::StreamSource* source = new os::CachedFile(record->indexPath);
        // Positions in a nested index count from its own start, so inside a container the source
        // begins behind the container's header.
        if (record->headerSize != 0)
            source = new os::StreamRange(source, record->headerSize, 0, true);
        // The translation table was filled in the maps loop, which is why nested type indexes come
        // after it.
        typeIndex.importNested(source, record->header, record->newMapIndex);
        typeIndex.endNested(out);
        typeIndex.flushNames();
        if (typeIndex.errorCode() != 0)
            throw CreateAtlasException(typeIndex.errorCode());
    }
    progress.setValue(plan.boundary(2));
    listener.mapsDone();
    if (cancelled)
        return -1;

    // Texts and tables.
    MapLanguageTable languageTable;
    languageTable.build(mapLanguages, defaults, uint32_t(entries.size()));
    TextPool pool(languageTable.languages());
    for (size_t k = 0; k < entries.size(); ++k) {
        pool.add(titles[k]);
        pool.add(copyrights[k]);
    }
    LocalizedText atlasTitle;
    for (uint16_t language : languageTable.languages())
        atlasTitle.set(language, atlasTitleFor(language, titles, defaults));
    pool.add(atlasTitle);
    padTo4(out);
    setWord(header, AtlasIndexHeader::textPool, pool.write(out));
    setWord(header, AtlasIndexHeader::titleRow, pool.findTextRow(atlasTitle));
    for (size_t k = 0; k < entries.size(); ++k) {
        setWord(entries[k], IndexMapEntry::titleRow, pool.findTextRow(titles[k]));
        setWord(entries[k], IndexMapEntry::copyrightRow, pool.findTextRow(copyrights[k]));
    }
    padTo4(out);
    setWord(header, AtlasIndexHeader::mapTable, uint32_t(out.position()));
    for (const IndexMapEntry& entry : entries)
        os::writeAll(out, entry.bytes, IndexMapEntry::size);
    padTo4(out);
    setWord(header, AtlasIndexHeader::languageTable, uint32_t(out.position()));
    {
        os::DataWriter writer(out);
        languageTable.write(writer);
    }
    setWord(header, AtlasIndexHeader::mapCount, uint32_t(entries.size()));

    for (const auto& record : nested) {
        for (const auto& [first, second] : record->searchPairs) {
            // The upper half of the first word is the map's index in the nested atlas and the
            // lower half is kept: 0x00020005 with new index 7 becomes 0x00070005. An index outside
            // the table becomes 0xFFFF. This has to precede writeSection, which writes what the
            // listener has gathered.
            const uint32_t inNested = first >> 16;
            const uint32_t mapped = inNested < record->newMapIndex.size() ? record->newMapIndex[inNested] : 0xFFFF;
            listener.onNestedRecord(mapped << 16 | (first & 0xFFFF), second);
        }
    }

    plan.setCurrent(3);
    writeJunctions(header, out, roadGraph, progress, plan.boundary(2), plan.boundary(3));
    setWord(header, AtlasIndexHeader::roadNodeTotal, roadGraph.roadNodeTotal);
    setWord(header, AtlasIndexHeader::roadLinkTotal, roadGraph.roadLinkTotal);
    setWord(header, AtlasIndexHeader::maxTransitions, roadGraph.maxTransitions);
    progress.setValue(plan.boundary(3));
    padTo4(out);
    plan.setCurrent(4);
    if (!entries.empty())
        setWord(header, AtlasIndexHeader::typeTable, typeIndex.finish(out, uint32_t(entries.size())));
    if (typeIndex.errorCode() != 0)
        throw CreateAtlasException(typeIndex.errorCode());
    progress.setValue(plan.boundary(4));
    if (searchData) {
        os::Progress searchStep = plan.stepProgress(progress, 5, 100);
        setWord(header, AtlasIndexHeader::searchSection,
            listener.writeSection(header.u32(AtlasIndexHeader::fileCount), out, &searchStep));
    }
    // Clears and sets bit 1 in one place, so the flag agrees with whether a search section was
    // written.
    setWord(header, AtlasIndexHeader::flags, (header.u32(AtlasIndexHeader::flags) & ~1u) | (searchData ? 1 : 0));

    padTo4(out);
    const auto directory = uint32_t(out.position());
    setWord(header, AtlasIndexHeader::roadGraphDirectory, directory);
    // The directory opens with its own position, followed by an offset and size pair per map in
    // index order. With the directory at 1000, the pair of map 2 is at 1000 + 4 + 2 * 8 = 1020.
    writeIndexWord(out, directory);
    for (const auto& [offset, size] : roadGraphs) {
        writeIndexWord(out, offset);
        writeIndexWord(out, size);
    }
    if (!nested.empty()) {
        setWord(header, AtlasIndexHeader::nestedAtlases, uint32_t(out.position()));
        NestedSectionState state;
        state.baseFolder = folder;
        // Letters and triples are taken from the type index after finish has run, so they cover
        // the names of all the maps and nested indexes fed to it.
        state.characters = typeIndex.nameLetters();
        state.triples = typeIndex.nameTriples();
        writeNestedAtlasSection(state, nested, out);
    }
    setWord(header, AtlasIndexHeader::flags,
        header.u32(AtlasIndexHeader::flags) | 4 | AtlasIndexHeader::flagSearchSections);
    // The header goes in last, when every position is known, and the commit follows directly;
    // until then the target path still shows the earlier index, if there was one.
    out.seek(0, os::seekStart);
    os::writeAll(out, header.bytes, AtlasIndexHeader::size);
    output.commit();
    progress.setValue(plan.total(), true);
    if (!nested.empty() && nested.front()->headerSize != 0)
        return int32_t(nested.size());
    return int32_t(entries.size());
}
