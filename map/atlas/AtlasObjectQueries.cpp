// The atlas's object operations: type presence from the map type index, objects near a
// point merged over the component maps, queries forwarded to one map or run over the
// name indexes of the component files, and object resolution.
#include "map/atlas/Atlas.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/AtlasQuery.h"
#include "map/atlas/MapTypeIndexReader.h"
#include "map/common/CharPattern.h"
#include "map/layered/AtlasResultList.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/search/SearchIndex.h"
#include "map/tree/TreeMap.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Equals AtlasQuery::wholeAtlas (-1) after the cast in AtlasQuery::mapReference, so the two values
// have to change together.
constexpr uint32_t wholeAtlasReference = 0xFFFFFFFF;
// The sections a component map needs to resolve and search its objects.
constexpr uint32_t objectSections = 120;
// A map that reports this status after an empty createQuery needs objectSections first.
constexpr uint32_t statusNeedsSections = 2;
// With this status createMapQuery drops its pin at once, although a cursor was returned.
constexpr uint32_t statusSelfContained = 1;
// Serves both as the argument of typeShare and as the limit its answer is compared with. The
// comparison is strict, so a share of exactly 90 leaves the pattern index unused.
constexpr float patternIndexShare = 90.0f;
// Also the scale handed to nameShare, which returns it unchanged for an atlas of several files.
// The strict comparisons in query then fail, and the query stays per map.
constexpr float rareNameShare = 0.1f;

// The type visitor of the name index queries: every type when the record has no filter.
class TypeSetFilter : public SearchIndexFilter {
public:
    explicit TypeSetFilter(const ObjectTypeSet* types)
        : m_types(types)
    {
    }
    bool accept(uint32_t kind, uint32_t type) override
    {
        // The range check on kind has to come before contains; a kind outside the set is rejected,
        // unless there is no filter at all.
        return !m_types || (kind < ObjectTypeSet::kinds && m_types->contains(kind, uint16_t(type)));
    }

private:
    const ObjectTypeSet* m_types;
};

const CharPattern& patternOf(const QueryRecord& record)
{
    // Static because the function returns a reference, which must stay valid after the call when
    // the record has no pattern.
    static const CharPattern none;
    return record.namePattern ? *record.namePattern : none;
}

// A search record's coordinate in map units: shifted up by 31 - the map's shift byte (no
// term at all for shifts of 32 or more) and moved to the map's minimum corner.
int32_t searchCoordinate(uint32_t value, uint8_t shiftByte, int32_t minimum)
{
    // With shiftByte 21 the shift is 10, so value 3 and minimum -1000 give 3072 - 1000 = 2072. A
    // shiftByte above 31 wraps the unsigned difference to a huge number, which the next line turns
    // into a zero term, leaving just the minimum.
    const uint32_t shift = 31u - shiftByte;
    const uint32_t scaled = shift >= 32 ? 0 : value << shift;
    // Added as unsigned, because a negative minimum then wraps in a defined way before the cast
    // back.
    return int32_t(scaled + uint32_t(minimum));
}

// A map that findObjectsNearInMode may search; priority is the entry's scaleMax, and higher values
// are searched first when the mode sorts.
struct NearCandidate {
    uint32_t mapIndex = 0;
    uint8_t priority = 0;
};

}

bool Atlas::hasPoiType(uint16_t kind, uint16_t type)
{
    const uint32_t table = m_header.u32(AtlasIndexHeader::typeTable);
    // Type 65535 is answered with false before the type index is opened.
    if (type == 65535 || table == 0 || !m_indexSource)
        return false;
    MapTypeIndexReader reader(m_indexSource, table, m_mapCount);
    return reader.count(MapTypeIndexReader::anyMap, kind, type) != 0;
}

bool Atlas::hasSearchTableA()
{
    // Nested atlases settle the answer without a look at the stream.
    if (m_header.u32(AtlasIndexHeader::nestedAtlases) != 0)
        return true;
    const uint32_t at = m_header.u32(AtlasIndexHeader::searchSection);
    if ((m_header.u32(AtlasIndexHeader::flags) & 1) == 0 || at == 0 || !m_indexSource)
        return false;
    std::unique_ptr<os::InputStream> in(m_indexSource->openStream(0, 0));
    // The sum is made in 64 bits: at = 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass the
    // size check.
    if (!in || uint64_t(at) + 4 > in->size())
        return false;
    uint8_t word[4] = {};
    in->seek(at, os::seekStart);
    // A section position alone is not enough; the first word stored there must also be nonzero.
    return os::readFully(*in, word, 4) && os::loadU32(word) != 0;
}

bool Atlas::hasSearchTableB() { return hasSearchTableA(); }
bool Atlas::hasAddressIndex() { return hasSearchTableB(); }

bool Atlas::hasTypeIndex()
{
    const uint32_t table = m_header.u32(AtlasIndexHeader::typeTable);
    if (table == 0 || !m_indexSource)
        return false;
    MapTypeIndexReader reader(m_indexSource, table, m_mapCount);
    return reader.groupCount() != 0;
}

void Atlas::resolveObject(MapObjectRef& ref)
{
    const uint32_t k = ref.objectId;
    // objectId is taken as the component map number. The map is pinned for the length of the call,
    // with the sections that resolving needs; if it cannot be had, ref stays as it was.
    Map* map = mapAt(k, ComponentMapState::pinCounted, true, false, nullptr, objectSections);
    if (!map)
        return;
    map->resolveObject(ref);
    if (m_maps.count() != 0)
        m_maps.state(k)->releasePin(ComponentMapState::pinCounted);
}

MapQueryList* Atlas::createMapQueries(uint32_t mode)
{
    // Mode 1 yields a single whole-atlas query, mode 2 one query per map. The list does not own
    // them, so the caller must take them over.
    if (mode != 1 && mode != 2)
        return nullptr;
    auto* list = new (std::nothrow) MapQueryList;
    if (!list)
        return nullptr;
    if (mode == 1) {
        list->add(new (std::nothrow) AtlasQuery(*this));
        return list;
    }
    for (uint32_t k = 0; k < m_mapCount; ++k) {
        const IndexMapEntry& e = m_entries[k];
        // Skipped maps leave no gap, so a list position is not a map number: if map 1 of three is
        // overview-only, the second query belongs to map 2.
        if (e.u8(IndexMapEntry::flags) & IndexMapEntry::flagOverviewOnly)
            continue;
        list->add(new (std::nothrow) AtlasQuery(*this, k, e.rect()));
    }
    return list;
}

ObjectHitList* Atlas::findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
    const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress)
{
    // Not finest means mode 0: only maps of the detail draw list, highest priority first. Finest
    // means mode 1: all maps in index order, with no early stop.
    return findObjectsNearInMode(viewLevel, finest ? 1 : 0, x, y, radiusMetres, types, nameFilter, progress);
}

ObjectHitList* Atlas::findObjectsNearInMode(uint8_t viewLevel, uint32_t mode, int32_t x, int32_t y,
    float radiusMetres, const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress)
{
    const gfx::Rect box = MapMetrics::rectAroundPoint(gfx::Point{x, y}, radiusMetres);
    std::vector<NearCandidate> candidates;
    // Takes a map once, and only if its number is valid, it is not overview-only and its rectangle
    // meets the search box. The duplicate check matters for the draw list; the loop over all maps
    // cannot repeat a number.
    auto consider = [&](uint32_t k) {
        if (k >= m_mapCount)
            return;
        const IndexMapEntry& e = m_entries[k];
        if ((e.u8(IndexMapEntry::flags) & IndexMapEntry::flagOverviewOnly) ||
            !gfx::Rect::intersectsInclusive(e.rect(), box))
            return;
        for (const NearCandidate& c : candidates) {
            if (c.mapIndex == k)
                return;
        }
        candidates.push_back(NearCandidate{k, e.u8(IndexMapEntry::scaleMax)});
    };
    if (mode == 0) {
        for (uint32_t k : m_detailDrawList)
            consider(k);
    } else {
        for (uint32_t k = 0; k < m_mapCount; ++k)
            consider(k);
    }
    if (candidates.empty())
        return nullptr;
    const bool byPriority = mode != 1;
    if (byPriority) {
        // The sort puts equal priorities side by side, which the stop test in the search loop
        // relies on; being stable, it keeps their collected order.
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const NearCandidate& a, const NearCandidate& b) { return a.priority > b.priority; });
    }

    std::unique_ptr<AtlasResultListWithInfo> result(
        new AtlasResultListWithInfo(&m_maps, uint32_t(candidates.size())));
    std::vector<char16_t> letters;
    bool collecting = true;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const NearCandidate& c = candidates[i];
        // Stops only between priority levels. With priorities 12, 12 and 9, both maps at 12 are
        // searched, and the one at 9 only if neither gave a hit.
        if (byPriority && i > 0 && result->count() != 0 && c.priority != candidates[i - 1].priority)
            break;
        Map* map = this->map(c.mapIndex, ComponentMapState::pinCounted);
        if (!map)
            continue;
        ObjectHitList* hits = map->findObjectsNear(viewLevel, mode != 0, x, y, radiusMetres, types, nameFilter,
            progress);
        if (collecting && hits && hits->count() != 0) {
            const os::Vector<char16_t>* next = hits->nextCharacters();
            if (next)
                letters.insert(letters.end(), next->begin(), next->end());
            else
                collecting = false;
        }
        // The map goes into the list even when it has no hits. No pin is released in this method.
        result->addPart(map, c.mapIndex, hits);
    }
    if (result->count() == 0)
        return nullptr;
    // std::unique removes adjacent repeats only, hence the sort: b, a, b becomes a, b, b and then
    // a, b.
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    result->setNextCharacters(letters);
    return result.release();
}

MapQuery* Atlas::createQuery(const QueryRecord& record)
{
    if (record.objectIdWord == wholeAtlasReference)
        return createWholeAtlasQuery(record);
    return createMapQuery(record.objectIdWord, record);
}

MapQuery* Atlas::createMapQuery(uint32_t k, const QueryRecord& record)
{
    const uint32_t table = m_header.u32(AtlasIndexHeader::typeTable);
    if (table == 0 || !m_indexSource)
        return nullptr;
    // Done before the type check, so a map turned down for its types still adds its zero.
    if (record.fragmentCollector)
        record.fragmentCollector->letters.push_back(0);
    if (record.types) {
        MapTypeIndexReader reader(m_indexSource, table, m_mapCount);
        // Asks the atlas's own type index first, so a map without any wanted type is neither
        // loaded nor pinned.
        if (!reader.anyTypeIn(uint16_t(k), *record.types))
            return nullptr;
    }
    Map* map = mapAt(k, ComponentMapState::pinCounted, true, false, nullptr, 0);
    if (!map)
        return nullptr;
    // Cleared because the map reports its status through this field, and a value left from an
    // earlier map would be read as this one's.
    record.strategy = 0;
    MapQuery* cursor = map->createQuery(record);
    if (!cursor && record.strategy == statusNeedsSections) {
        // The map was requested with no sections; they are loaded only when it asks for them, and
        // the query is then tried a second time.
        map->loadSections(objectSections);
        cursor = map->createQuery(record);
    }
    // The map stays pinned while its cursor needs it, until the owning query is reset.
    if (cursor && record.strategy != statusSelfContained)
        return cursor;
    // Reached with no cursor or with a self-contained one; neither needs the map to stay pinned.
    if (m_maps.count() != 0)
        m_maps.state(k)->releasePin(ComponentMapState::pinCounted);
    return cursor;
}

std::unique_ptr<SearchIndex> Atlas::openNameIndex(ComponentFile& file)
{
    // Position 0 means the file has no name index. Callers treat null as nothing to search in this
    // file.
    if (file.nameIndexPosition == 0)
        return nullptr;
    os::StreamSource* source = openComponentFile(file);
    if (!source)
        return nullptr;
    return std::unique_ptr<SearchIndex>(SearchIndex::open(*source, file.nameIndexPosition, file.fileListCount));
}

MapQuery* Atlas::createWholeAtlasQuery(const QueryRecord& record)
{
    TypeSetFilter filter(record.types);
    std::unique_ptr<RefListCursor> cursor(new RefListCursor(record.anchor));
    // Set from the raw index results, before unusable map numbers are dropped, so a returned
    // cursor can still be empty.
    bool found = false;
    for (ComponentFile& file : components()) {
        std::unique_ptr<SearchIndex> index = openNameIndex(file);
        if (!index)
            continue;
        // The pattern index is used only when the type filter leaves less than 90 of the share;
        // without a filter its position is passed as 0.
        const bool narrow = record.types && index->typeShare(*record.types, patternIndexShare, 0) < patternIndexShare;
        os::Vector<SearchIndexResult> results;
        index->query(patternOf(record), filter, results, record.fragmentCollector, record.cancelFlag, 0,
            narrow ? file.patternIndexPosition : 0);
        if (results.size() != 0)
            found = true;
        for (const SearchIndexResult& r : results) {
            uint32_t k = r.mapNumber;
            // Files with a mapIndices table number their maps locally: with {4, 7}, mapNumber 1 is
            // atlas map 7. Number 2 is outside the table and becomes m_mapCount, which the next
            // check drops.
            if (!file.mapIndices.empty())
                k = r.mapNumber < file.mapIndices.size() ? file.mapIndices[r.mapNumber] : m_mapCount;
            if (k >= m_mapCount)
                continue;
            const IndexMapEntry& e = m_entries[k];
            MapObjectRef* ref = MapObjectRefPool::instance().acquire();
            if (!ref)
                break;
            const uint8_t shift = e.u8(IndexMapEntry::scaleMax);
            const gfx::Rect area = e.rect();
            ref->objectId = k;
            ref->locator = r.recordOffset + e.u32(IndexMapEntry::indexWord);
            ref->position = gfx::Point{searchCoordinate(r.x, shift, area.minX), searchCoordinate(r.y, shift, area.minY)};
            ref->locatorB = r.kind;
            ref->locatorC = uint16_t(r.type);
            ref->locatorD = r.language;
            ref->anchor = record.anchor;
            cursor->append(ref);
        }
    }
    if (!found)
        return nullptr;
    return cursor.release();
}

float Atlas::nameShare(const CharPattern& pattern, float scale)
{
    if (components().size() >= 2) {
        // The atlas-wide name statistics have no reader yet: their share counts as common,
        // which keeps the per-map strategy.
        return scale;
    }
    // Needs at least one component file, since front() on an empty vector is undefined. A file
    // without a name index gives 0, which makes query return null for patterns shorter than 3.
    ComponentFile& self = components().front();
    std::unique_ptr<SearchIndex> index = openNameIndex(self);
    return index ? index->matchShare(pattern, scale) : 0.0f;
}

uint32_t Atlas::sampleNextLetters(const CharPattern& pattern, const ObjectTypeSet* types, os::Vector<char16_t>& out,
    bool& complete)
{
    // Stays true unless an index reports an incomplete sample; files without a name index do not
    // clear it.
    complete = true;
    uint32_t size = 0;
    TypeSetFilter filter(types);
    std::vector<ComponentFile>& files = components();
    for (ComponentFile& file : files) {
        std::unique_ptr<SearchIndex> index = openNameIndex(file);
        if (!index)
            continue;
        const bool narrow = types && index->typeShare(*types, patternIndexShare, 0) < patternIndexShare;
        if (!index->sampleLetters(pattern, narrow ? file.patternIndexPosition : 0, filter, out))
            complete = false;
        // The returned size is what query measures the letters against: the index's own character
        // count for one file, the atlas's word letters for several. It stays 0 if the single file
        // has no index.
        if (files.size() == 1)
            size = index->characterCount();
    }
    if (files.size() >= 2)
        size = uint32_t(m_wordLetters.size());
    return size;
}

MapQuery* Atlas::query(uint8_t viewLevel, bool finest, int32_t anchorX, int32_t anchorY,
    const ObjectTypeSet& types, const ObjectTypeSet& namedOnly, const CharPattern* pattern, QueryCollector* collector,
    const std::atomic<uint8_t>* cancel)
{
    // A new query ends the pins held for the previous one.
    for (uint32_t k = 0; m_maps.count() != 0 && k < m_maps.count(); ++k)
        m_maps.state(k)->unpin(ComponentMapState::pinCounted);

    bool perMap = true;
    const uint32_t words = pattern ? pattern->length() : 0;
    // From version 59 on, or with an empty pattern, the query is per map without any statistics.
    if (m_header.u16(AtlasIndexHeader::version) < 59 && words != 0) {
        const float share = nameShare(*pattern, rareNameShare);
        if (share == 0.0f && words < 3) {
            if (collector)
                collector->flag = 0;
            return nullptr;
        }
        // A rare, short pattern goes to the whole-atlas query; a rare one of length 3 or more is
        // decided by sampling the letters that can follow.
        if (share < rareNameShare && words < 3) {
            perMap = false;
        } else if (share < rareNameShare) {
            os::Vector<char16_t> letters;
            if (collector)
                letters = collector->letters;
            bool complete = false;
            const uint32_t size = sampleNextLetters(*pattern, &types, letters, complete);
            if (complete && collector)
                collector->flag = 0;
            // Per map from 10 percent upward, in whole numbers: of 200 characters, 19 letters give
            // 9 and pick the whole atlas, 20 give 10 and pick per map. Testing size first avoids a
            // division by zero.
            perMap = size == 0 || uint64_t(letters.size()) * 100 / size >= 10;
        }
    }
    AtlasMultiQuerySource* source = perMap ? new AtlasMultiQuerySource(*this)
                                           : new AtlasMultiQuerySource(*this, AtlasMultiQuerySource::WholeAtlas{});
    return new AtlasCursorQuery(new NearestObjectCursor(viewLevel, finest ? 1 : 0, anchorX, anchorY, &types, &namedOnly,
                                    pattern, collector, source, cancel, false),
        rect());
}

AtlasCursorQuery::AtlasCursorQuery(NearestObjectCursor* cursor, const gfx::Rect& rect)
    : m_cursor(cursor)
    , m_rect(rect)
{
    m_started = true;
}

AtlasCursorQuery::~AtlasCursorQuery()
{
    delete m_cursor;
}

MapObjectRef* AtlasCursorQuery::current()
{
    return m_cursor ? m_cursor->current() : nullptr;
}

bool AtlasCursorQuery::next()
{
    return m_cursor && m_cursor->next() != nullptr;
}

const QueryRecord& AtlasCursorQuery::queryRecord() const
{
    // After reset the base class's record stands in, so the returned reference is still valid.
    return m_cursor ? m_cursor->record() : m_record;
}

bool AtlasCursorQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    MapQuery::start(x, y, record);
    if (!m_cursor)
        return false;
    // Only the position reaches the cursor; the new record goes to the base class alone.
    m_cursor->restart(x, y);
    return true;
}

void AtlasCursorQuery::reset()
{
    delete m_cursor;
    // Nulling the pointer keeps the destructor from deleting the cursor twice and makes current
    // and next report the end.
    m_cursor = nullptr;
    m_started = false;
}
