/*
 * Builds small atlases on disk for query tests and replaces the stored name indexes with ones in
 * memory. writeQueryAtlas turns the map descriptions into an index scene, registers the map
 * contents under their data stamps and appends the type index made by typeIndexAt. An
 * InstalledNameIndexes then diverts SearchIndex opening to readers over its records. The indexes
 * and counters behind it are static, so one instance at a time should be alive, and it must
 * outlive the readers opened through it.
 */
#pragma once

#include "AtlasFixture.h"

#include "map/atlas/Atlas.h"
#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "map/search/SearchIndex.h"
#include "support/SearchIndexDouble.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Atlases of FakeMaps for the object queries: maps with a rectangle, a priority (entry byte
// 24), flags and an object-number base (bytes 44..47), their objects in the map type index
// at the index's end, and name indexes held in memory by position.
namespace atlasquery {

struct QueryMap {
    gfx::Rect rect;
    // Written as the entry's scaleMax. Name index coordinates are shifted left by 31 minus this
    // value, so the default leaves them unshifted.
    uint8_t priority = 31;
    uint8_t scaleMin = 0;
    uint8_t flags = 0;
    uint32_t indexWord = 0;
    FakeMapContent content;
};

struct QueryAtlasOptions {
    uint16_t version = 59;
    // When false, neither the tail nor header word 84 is written.
    bool typeIndex = true;
    // Header words 88 and 56: the main name index and the file-list count.
    uint32_t nameIndex = 0;
    uint32_t fileCount = 1;
    std::vector<mapwriter::NestedFileScene> nested;
    // Copied to the scene only when nested is not empty.
    std::vector<uint16_t> wordLetters;
    uint32_t flags = 4;
    bool withSearchHead = false;
    uint32_t searchWord = 0;
};

// The stamp links an index entry to its registered content: map 2 gets 0x2002 in both places.
inline uint32_t queryStamp(uint32_t k)
{
    return 0x2000 + k;
}

// The map type index of the maps' objects, made for the position it will have.
inline std::vector<uint8_t> typeIndexAt(const std::vector<QueryMap>& maps, uint32_t position, uint32_t& typeTable)
{
    os::ByteBufferOutputStream out(1024);
    // Padding up to the final position makes the offsets the builder takes from the stream equal
    // to those in the finished file. The padding is cut off again below.
    for (uint32_t i = 0; i < position; ++i)
        out.writeByte(0);
    MapTypeIndexBuilder builder(nullptr, nullptr);
    for (uint32_t k = 0; k < maps.size(); ++k) {
        builder.beginMap(uint16_t(k));
        for (const FakeObject& o : maps[k].content.objects)
            builder.addObject(o, gfx::Point{maps[k].rect.minX, maps[k].rect.minY}, 31, 0);
        builder.endMap(out, uint16_t(k));
        builder.flushNames();
    }
    // The table's position also counts the padding, so it can go into the header as it is.
    typeTable = builder.finish(out, uint32_t(maps.size()));
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin() + position, bytes.end());
}

// Writes "Index.qti" and the FakeMaps "qNN.qm2" with their contents registered.
inline void writeQueryAtlas(const atlastest::AtlasFolder& folder, const std::vector<QueryMap>& maps,
    const QueryAtlasOptions& options = {})
{
    mapwriter::IndexScene scene;
    scene.version = options.version;
    scene.dataStamp = 0x5EA7;
    scene.flags = options.flags;
    gfx::Rect all;
    all.setEmpty();
    for (uint32_t k = 0; k < maps.size(); ++k) {
        const QueryMap& q = maps[k];
        gfx::Rect::extendByRect(all, q.rect);
        mapwriter::IndexMapScene m;
        char name[16];
        // Map 3 becomes q03.qm2. The name is plain ASCII, so widening it char by char is enough.
        std::snprintf(name, sizeof name, "q%02u.qm2", k);
        m.name = std::u16string(name, name + std::char_traits<char>::length(name));
        m.dataStamp = queryStamp(k);
        // The scene takes doubled coordinates, for the maps here and for their common rectangle
        // below.
        m.minX2 = q.rect.minX * 2;
        m.minY2 = q.rect.minY * 2;
        m.maxX2 = q.rect.maxX * 2;
        m.maxY2 = q.rect.maxY * 2;
        m.scaleMax = q.priority;
        m.scaleMin = q.scaleMin;
        m.flags = q.flags;
        m.indexWord = q.indexWord;
        scene.maps.push_back(m);
        scene.mapLanguages.push_back({1033});
        scene.defaultLanguages.push_back(1033);
        // The registration outlasts this call, so a test has to clear the contents when it is
        // done.
        FakeMap::setContent(m.dataStamp, q.content);
    }
    scene.minX2 = all.minX * 2;
    scene.minY2 = all.minY * 2;
    scene.maxX2 = all.maxX * 2;
    scene.maxY2 = all.maxY * 2;
    scene.headerWords[88] = options.nameIndex;
    scene.headerWords[56] = options.fileCount;
    if (!options.nested.empty()) {
        scene.withNested = true;
        scene.nested = options.nested;
        scene.wordLetters = options.wordLetters;
    }
    scene.withSearchHead = options.withSearchHead;
    scene.searchMask = options.searchWord;
    if (options.typeIndex) {
        mapwriter::IndexLayout layout;
        // The first build only measures where the tail will start. The type index is then made for
        // that position, and the second build must keep the tail there, or the offsets inside it
        // would be off.
        mapwriter::buildIndex(scene, &layout);
        uint32_t typeTable = 0;
        scene.tail = typeIndexAt(maps, layout.tail, typeTable);
        scene.headerWords[84] = typeTable;
    }
    folder.writeFile("Index.qti", mapwriter::buildIndex(scene));
    atlastest::writeFakeMapsOf(folder, scene);
}

// One record of a memory name index, with the name it is found by.
struct NameRecord {
    std::u16string name;
    SearchIndexResult result;
};

// A name index held in memory: its records matched by the pattern at word starts and by
// the filter; shares and letter samples as set.
struct MemoryNameIndex {
    std::vector<NameRecord> records;
    float matchShare = 100;
    float typeShare = 100;
    std::vector<char16_t> sample;
    bool sampleComplete = true;
    uint32_t characters = 0;
};

// Holds references to the index and the counters, so changes made to the installed index show up
// in readers that are already open.
class MemoryNameIndexReader : public SearchIndexDouble {
public:
    MemoryNameIndexReader(const MemoryNameIndex& index, uint32_t& queries, uint32_t& lastPatternPosition)
        : m_index(index)
        , m_queries(queries)
        , m_lastPatternPosition(lastPatternPosition)
    {
    }
    uint32_t formatVersion() const override { return 1; }
    uint32_t recordCount() const override { return uint32_t(m_index.records.size()); }
    uint32_t typeCount() const override { return 0; }
    uint8_t rootXBits() const override { return 0; }
    uint8_t rootYBits() const override { return 0; }
    bool readEntry(uint32_t, SearchIndexEntry&) override { return false; }
    int32_t typeIndex(uint8_t, uint32_t) override { return -1; }
    float matchShare(const CharPattern&, float) override { return m_index.matchShare; }
    float typeShare(const ObjectTypeSet&, float, uint32_t) override { return m_index.typeShare; }
    void query(const CharPattern& pattern, SearchIndexFilter& filter, os::Vector<SearchIndexResult>& results,
        QueryCollector*, const std::atomic<uint8_t>*, uint32_t, uint32_t patternPosition) override
    {
        ++m_queries;
        m_lastPatternPosition = patternPosition;
        for (const NameRecord& r : m_index.records) {
            uint32_t at = 0;
            const os::String name(r.name.data(), uint32_t(r.name.size()));
            // An empty pattern takes any name, and the filter is asked only about records whose
            // name matched.
            if ((pattern.isEmpty() || pattern.find(name, at, true)) && filter.accept(r.result.kind, r.result.type))
                results.push_back(r.result);
        }
    }
    bool findIds(const CharPattern&, const std::atomic<uint8_t>*, os::Vector<uint32_t>&, uint32_t) override
    {
        return false;
    }
    // Gives the whole sample whatever the pattern, limit and filter, so a test sets the outcome
    // directly.
    bool sampleLetters(const CharPattern&, uint32_t, SearchIndexFilter&, os::Vector<char16_t>& out) override
    {
        for (char16_t c : m_index.sample)
            out.push_back(c);
        return m_index.sampleComplete;
    }
    uint32_t characterCount() const override { return m_index.characters; }

private:
    const MemoryNameIndex& m_index;
    uint32_t& m_queries;
    uint32_t& m_lastPatternPosition;
};

// Installs the indexes by position as the name indexes opened meanwhile.
class InstalledNameIndexes {
public:
    explicit InstalledNameIndexes(std::map<uint64_t, MemoryNameIndex> indexes)
    {
        // The indexes are in place before the opener is, so an open through it finds them. They
        // are the object's own copy: later changes go through at(), not through the caller's map.
        s_indexes = std::move(indexes);
        s_queries = 0;
        m_previous = SearchIndex::setOpener(&InstalledNameIndexes::open);
    }
    ~InstalledNameIndexes()
    {
        // The previous opener comes back first, so nothing can be opened from the emptied map.
        SearchIndex::setOpener(m_previous);
        s_indexes.clear();
    }
    InstalledNameIndexes(const InstalledNameIndexes&) = delete;
    InstalledNameIndexes& operator=(const InstalledNameIndexes&) = delete;

    uint32_t queries() const { return s_queries; }
    uint32_t lastPatternPosition() const { return s_lastPatternPosition; }
    // An unknown position gets a new empty index, which can be opened from then on.
    MemoryNameIndex& at(uint64_t position) { return s_indexes[position]; }

private:
    static SearchIndex* open(os::StreamSource&, uint64_t offset, uint32_t)
    {
        // Only the offset selects the index, not the file. Indexes of different files therefore
        // need different positions, such as 1000 and 2000.
        auto found = s_indexes.find(offset);
        if (found == s_indexes.end())
            return nullptr;
        return new MemoryNameIndexReader(found->second, s_queries, s_lastPatternPosition);
    }

    SearchIndex::Opener m_previous = nullptr;
    static inline std::map<uint64_t, MemoryNameIndex> s_indexes;
    static inline uint32_t s_queries = 0;
    static inline uint32_t s_lastPatternPosition = 0;
};

}
