/*
 * Answers queries for a map's objects by type and name pattern around an anchor point.
 * Qm2Map::createQuery picks one of three strategies from estimates of how much of the index
 * matches: the search index, rings of grid cells, or a merge over the type index. The ring
 * strategy lets a NearestObjectCursor draw on Qm2GridObjectSource, which makes a Qm2CellQuery per
 * cell, filled by walkCellRecords through a sink. The merge keeps one cursor per type and hands
 * out the nearest head. The strategy number is written into the query's record, and a cancelled
 * record ends the running queries.
 */
#include "map/own/Qm2MapQuery.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2Map.h"
#include "map/search/SearchIndex.h"
#include "map/tree/TreeMap.h"
#include "os/core/FastMath.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <new>

namespace {

// Section groups the ring strategy needs: names, object types, addresses and records.
constexpr uint32_t ringSections = Qm2Map::sectionNames | Qm2Map::sectionObjectTypes | Qm2Map::sectionAddresses |
    Qm2Map::sectionRecords;

// Per cent of the index below which a pattern goes to the search index, and the type
// shares above which types count as frequent or the type sub-index is not worth it.
constexpr float selectiveShare = 1.0f;
constexpr float frequentShare = 20.0f;
constexpr float subIndexShare = 90.0f;
constexpr float maxReach = 1.9e7f;

uint32_t patternLength(const QueryRecord& record)
{
    return record.namePattern ? record.namePattern->length() : 0;
}

// Whether the pattern is in the name; the covered part goes to the collector.
bool patternFinds(const CharPattern& pattern, const os::String& name, bool wordStart, QueryCollector* collector)
{
    uint32_t offset = 0;
    if (!pattern.find(name, offset, wordStart))
        return false;
    // If the pattern of length 3 is found at offset 1, characters 1 to 3 of the name are
    // collected. A null collector just gives the yes or no.
    if (collector)
        collector->fragments.push_back(name.substr(offset, pattern.length()));
    return true;
}

// Lets through the results whose kind and type the record asks for.
class RecordTypeFilter : public SearchIndexFilter {
public:
    explicit RecordTypeFilter(const ObjectTypeSet* types)
        : m_types(types)
    {
    }
    bool accept(uint32_t kind, uint32_t type) override
    {
        // The type is tested against 0xFFFF before it is narrowed, since 65541 would otherwise
        // pass as type 5. Without a type set nothing is accepted.
        return m_types && kind < ObjectTypeSet::kinds && type <= 0xFFFF && m_types->contains(kind, uint16_t(type));
    }

private:
    const ObjectTypeSet* m_types;
};

// The cursor with the record that tells which strategy served it.
MapQuery* withStrategy(MapQuery* query, const QueryRecord& asked, uint32_t strategy)
{
    if (!query)
        return nullptr;
    QueryRecord record = asked;
    record.strategy = strategy;
    // The qualified call stores anchor and record in the base class and bypasses any override of
    // start, so the cursor's contents are left alone.
    query->MapQuery::start(asked.anchor.x, asked.anchor.y, record);
    return query;
}

}

SearchIndex* openMapSearchIndex(Qm2Map& map)
{
    if (!map.source() || !map.hasExtraTables() || map.extraTableWord(0) == 0)
        return nullptr;
    // The offset is relative to the extra tables block. The callers here take ownership of the
    // index.
    return SearchIndex::open(*map.source(), uint64_t(map.extraTableWord(0)) + map.header().extraTablesOffset, 0);
}

// Cell cursors.

bool walkCellRecords(Qm2Map& map, uint64_t headerPosition, uint32_t level, uint32_t kindMask, CellRecordSink& sink)
{
    // Walks the records of one cell and gives those that are not fillers to the sink. False means
    // that the cell could not be read at all; a walk the sink stopped still returns true.
    os::InputStream* in = map.stream();
    if (!in || level >= map.gridLevelCount())
        return false;
    const bool treeForm = map.hasSpatialTree();
    CellHeader header;
    CellSizes sizes;
    in->seek(int64_t(headerPosition), os::seekStart);
    if (!header.read(*in) || !sizes.read(*in, header, treeForm))
        return false;
    const RecordFrame frame{header.originX, header.originY, os::highestBit(header.extentX),
        os::highestBit(header.extentY), map.levelShift(level), level + 1 == map.gridLevelCount()};
    const uint64_t fileSize = in->size();
    const uint64_t d = header.dataPosition(treeForm);
    bool stopped = false;
    auto block = [&](uint32_t family, uint64_t from, uint64_t to) {
        to = std::min(to, fileSize);
        for (uint64_t at = from; at < to && !stopped;) {
            DecodedRecord decoded;
            // Points are decoded directly into the map's point buffer, the other families through
            // the record cache.
            if (family == familyPoint)
                decodeRecord(map, uint32_t(at), family, frame, map.pointBuffer(), decoded);
            else
                decodeCachedRecord(map, uint32_t(at), family, frame, decoded);
            // A record of zero bits would not move the position on, and the loop would run for
            // ever.
            if (decoded.bits == 0)
                return;
            // Steps to the next byte boundary before the filler test, so fillers are passed over
            // as well.
            at += (decoded.bits + 7) / 8;
            if (decoded.isFiller())
                continue;
            // endBlock leaves this block and lets the following ones run. stop also sets the flag
            // that keeps the later blocks from starting.
            const CellRecordSink::Answer answer = sink.record(family, decoded);
            if (answer == CellRecordSink::stop)
                stopped = true;
            if (answer != CellRecordSink::goOn)
                return;
        }
    };
    const uint64_t q = std::min(sizes.q, sizes.a);
    // Bit 4 stands for kind 2, bit 2 for kind 1 and bit 1 for kind 0. Parallelograms go with the
    // areas and are stored in front of them.
    if (kindMask & 4) {
        block(familyParallelogram, d, d + q);
        block(familyArea, d + q, d + sizes.a);
    }
    if (kindMask & 2)
        block(familyLine, d + sizes.a, d + sizes.a + sizes.l);
    if (kindMask & 1)
        block(familyPoint, d + sizes.a + sizes.l, d + sizes.a + sizes.l + sizes.p);
    return true;
}

// Picks the one point that stands for an object: the point itself, the middle of a line or the
// label point of a polygon. The first point is the starting value, so the record must have been
// decoded with its points.
gfx::Point representativePoint(uint32_t family, const DecodedRecord& record)
{
    gfx::Point point = record.points[0];
    if (family == familyLine)
        lineMiddlePoint(record.points, record.count, point);
    else if (family != familyPoint)
        polygonLabelPoint(record.points, record.count, family == familyParallelogram, point);
    return point;
}

namespace {

// Collects the records of a cell that match a query record.
class CellCursorSink : public CellRecordSink {
public:
    CellCursorSink(Qm2Map& map, const QueryRecord& record)
        : m_map(map)
        , m_record(record)
        , m_pattern(record.namePattern && !record.namePattern->isEmpty() ? record.namePattern : nullptr)
    {
    }

    Answer record(uint32_t family, const DecodedRecord& decoded) override
    {
        if (m_record.isCancelled())
            return stop;
        const uint32_t setKind = family == familyParallelogram ? uint32_t(familyArea) : family;
        // The cheap tests on the decoded record come before the name is read.
        if (!m_record.types->contains(setKind, decoded.type) || !decoded.attributeFlag)
            return goOn;
        // Types in namedTypes are wanted only when the object has a name; others pass without one.
        const bool namedOnly = m_record.namedTypes && m_record.namedTypes->contains(setKind, decoded.type);
        char16_t name[64];
        uint32_t length = 0;
        // The name is decoded only when one of the two tests needs it. The length stays 0
        // otherwise.
        if (namedOnly || m_pattern) {
            length = 64;
            if (!m_map.nameCharsAt(uint32_t(decoded.nameId), name, length, m_map.language()))
                return goOn;
        }
        if (namedOnly && length == 0)
            return goOn;
        if (m_pattern &&
            !patternFinds(*m_pattern, os::String(name, length), m_map.wordStartFlag() != 0, m_record.fragmentCollector))
            return goOn;
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        if (!ref)
            return goOn;
        ref->position = representativePoint(family, decoded);
        ref->objectId = m_record.objectIdWord;
        ref->locator = decoded.position;
        ref->locatorB = family;
        ref->locatorC = decoded.type;
        ref->anchor = m_record.anchor;
        // Made at the first match, so a cell without matches ends up with no cursor at all.
        if (!cursor)
            cursor = os::OwnedPtr<RefListCursor>(new (std::nothrow) RefListCursor(m_record.anchor));
        if (!cursor) {
            // Nothing has taken over the reference yet, so it is given back here.
            ref->release();
            return goOn;
        }
        cursor->append(ref);
        return goOn;
    }

    os::OwnedPtr<RefListCursor> cursor;

private:
    Qm2Map& m_map;
    const QueryRecord& m_record;
    const CharPattern* m_pattern;
};

}

RefListCursor* buildCellCursor(Qm2Map& map, const QueryRecord& record, uint64_t headerPosition, uint32_t level)
{
    if (map.gridLevelCount() == 0 || level >= map.gridLevelCount() || !record.types)
        return nullptr;
    const ObjectTypeSet& types = *record.types;
    // With kinds 0 and 2 wanted the mask is 1 | 4 = 5, and the walk leaves out the block of lines.
    const uint32_t kinds = (types.hasAny(0) ? 1 : 0) | (types.hasAny(1) ? 2 : 0) | (types.hasAny(2) ? 4 : 0);
    CellCursorSink sink(map, record);
    walkCellRecords(map, headerPosition, level, kinds, sink);
    // Null when no record of the cell matched. Otherwise the caller owns the cursor.
    return sink.cursor.release();
}

Qm2CellQuery::Qm2CellQuery(Qm2Map& map, const gfx::Rect& cell, uint64_t headerPosition, uint32_t level,
    uint32_t objectIdWord)
    : m_cell(cell)
    , m_map(map)
    , m_headerPosition(headerPosition)
    , m_level(level)
    , m_objectIdWord(objectIdWord)
{
}

// The query owns the cursor it got from buildCellCursor.
Qm2CellQuery::~Qm2CellQuery() { delete m_cursor; }

MapObjectRef* Qm2CellQuery::current()
{
    if (m_record.isCancelled() || !m_started || !m_cursor)
        return nullptr;
    return m_cursor->current();
}

bool Qm2CellQuery::next()
{
    if (m_record.isCancelled() || !m_started || !m_cursor)
        return false;
    return m_cursor->next();
}

bool Qm2CellQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    // A query can be started again, so the list of an earlier start is freed first.
    delete m_cursor;
    m_cursor = nullptr;
    // The record has to be in place before the cursor is built from it. The object-id word is then
    // replaced by the one this query was made with, so that its references carry that value.
    MapQuery::start(x, y, record);
    m_record.objectIdWord = m_objectIdWord;
    m_cursor = buildCellCursor(m_map, m_record, m_headerPosition, m_level);
    // True only if the cell holds a match; expand deletes the query otherwise.
    return current() != nullptr;
}

// Rings of grid cells.

Qm2GridObjectSource::Qm2GridObjectSource(Qm2Map& map, uint32_t level)
    : m_mapRect(map.rect())
    , m_map(map)
    , m_level(level)
    , m_shift(map.levelShift(level))
{
}

Qm2GridObjectSource::~Qm2GridObjectSource()
{
    // Frees the queries of all rings, including those already handed out. Pointers from expand are
    // therefore good only as long as this source.
    for (MapQuery* query : m_queries)
        delete query;
}

void Qm2GridObjectSource::start(int32_t x, int32_t y)
{
    // The anchor is moved to the nearest point of the map's rectangle. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp does not allow.
    m_anchor.x = std::clamp(x, m_mapRect.minX, std::max(m_mapRect.minX, m_mapRect.maxX));
    m_anchor.y = std::clamp(y, m_mapRect.minY, std::max(m_mapRect.minY, m_mapRect.maxY));
    m_inner = 0;
    m_outer = 0;
    m_exhausted = false;
}

void Qm2GridObjectSource::setRecord(const QueryRecord& record)
{
    m_record = record;
    m_objectIdWord = record.objectIdWord;
}

// Collects the cells whose distance d lies in m_inner <= d < m_outer and returns where the next
// ring begins. With m_inner = 500 and step = 200, a cell at 650 is taken now. If the nearest one
// left over lies at 900, the next ring starts at 900 and the gap is skipped.
float Qm2GridObjectSource::expand(float step, os::Vector<MapQuery*>& out)
{
    m_outer = m_inner + step;
    // The queries of the previous ring are reset but not deleted here, because m_queries still
    // owns them.
    for (MapQuery* query : out)
        query->reset();
    out.resize(0);
    // Half the Earth's circumference reaches every map and stays within the map units.
    const float reach = std::min(m_outer + ringMargin, maxReach);
    gfx::Rect area = MapMetrics::rectAroundPoint(m_anchor, reach);
    if (area.minX <= m_mapRect.minX && area.minY <= m_mapRect.minY && area.maxX >= m_mapRect.maxX &&
        area.maxY >= m_mapRect.maxY) {
        area = m_mapRect;
        // The area now covers the whole map. A cell that falls in the ring clears the flag again,
        // so the source counts as exhausted only once such a ring brings no cell.
        m_exhausted = true;
    }
    os::OwnedPtr<ObjectIterator> cells(m_map.createObjectIterator(m_level, area));
    if (!cells)
        return m_outer;
    float nearestBeyond = -1;
    for (; !cells->atEnd(); cells->next()) {
        // On cancelling, m_inner is left as it was.
        if (m_record.isCancelled())
            return m_outer;
        const gfx::Rect cell = cells->header().mapRect(m_shift);
        const float d = distanceTo(cell, m_anchor);
        if (d >= m_outer) {
            if (nearestBeyond < 0 || d < nearestBeyond)
                nearestBeyond = d;
            continue;
        }
        // Cells nearer than the ring were dealt with by an earlier one.
        if (d < m_inner)
            continue;
        m_exhausted = false;
        Qm2CellQuery* query = new (std::nothrow) Qm2CellQuery(m_map, cell, cells->position(), m_level, m_objectIdWord);
        if (!query)
            continue;
        // A query without matches, or one that m_queries could not store, has no owner and is
        // deleted here.
        if (!query->start(m_anchor.x, m_anchor.y, m_record) || !m_queries.push_back(query)) {
            delete query;
            continue;
        }
        // m_queries owns the query by now, so it is reset and not deleted.
        if (!out.push_back(query))
            query->reset();
    }
    // The nearest cell beyond the ring becomes the new inner edge. It is taken next time because
    // the test above excludes only smaller distances.
    m_inner = nearestBeyond >= 0 ? nearestBeyond : m_outer + ringMargin;
    return m_inner;
}

// Nearest-first cursors as queries.

NearestCursorQuery::NearestCursorQuery(NearestObjectCursor* cursor, const QueryRecord& record)
    : m_cursor(cursor)
{
    MapQuery::start(record.anchor.x, record.anchor.y, record);
}

NearestCursorQuery::~NearestCursorQuery() = default;

bool NearestCursorQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    MapQuery::start(x, y, record);
    // The cursor restarts with the new point alone. Its types, pattern and cancel flag stay those
    // it was created with, whatever the record given here says.
    m_cursor->restart(x, y);
    return true;
}

// The merge over the type index.

Qm2TypeMergeQuery::Qm2TypeMergeQuery(Qm2Map& map, const TypeIndexDescriptor& descriptor, const QueryRecord& record,
    bool singleSource)
    : m_map(map)
    , m_descriptor(descriptor)
    , m_mapRect(map.rect())
    , m_wordStart(map.wordStartFlag() != 0)
    , m_singleSource(singleSource)
{
    m_record = record;
}

Qm2TypeMergeQuery::~Qm2TypeMergeQuery() { reset(); }

void Qm2TypeMergeQuery::reset()
{
    // The cursors go before the index because they read from sources that the index owns.
    for (const Pair& pair : m_cursors)
        delete pair.cursor;
    m_cursors.resize(0);
    // The index owns the sources and, through them, every reference handed out.
    m_index = os::OwnedPtr<TypeIndex>();
    m_current = nullptr;
    clearStarted();
}

// Opens the index afresh and makes the cursors. False if the index is missing or, with a single
// source, if it gives no cursor. Without a type set the start succeeds, but no result follows.
bool Qm2TypeMergeQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    reset();
    MapQuery::start(x, y, record);
    m_index = os::OwnedPtr<TypeIndex>(new (std::nothrow) TypeIndex);
    if (!m_index)
        return false;
    bool present = false;
    m_index->open(m_descriptor, present);
    if (!present)
        return false;
    auto keep = [&](TypeIndexSource* source, uint32_t kind, uint16_t type) {
        if (!source)
            return;
        NearestObjectCursor* cursor = new (std::nothrow) NearestObjectCursor(m_record.scaleLevel,
            m_record.finestFlag, x, y, m_record.types, m_record.namedTypes, m_record.namePattern,
            m_record.fragmentCollector, source, m_record.cancelFlag, true);
        // A cursor that could not be stored has no other owner.
        if (cursor && !m_cursors.push_back(Pair{cursor, kind, type}))
            delete cursor;
    };
    if (m_singleSource) {
        // Kind 4 marks the tree of all objects; accepts takes it as the sign to look up the real
        // kind and type.
        keep(m_index->sourceForAll(), 4, 0);
        return !m_cursors.empty();
    }
    if (!m_record.types)
        return true;
    for (uint32_t kind = 0; kind < ObjectTypeSet::kinds; ++kind) {
        uint16_t type = 0;
        for (bool more = m_record.types->firstType(kind, type); more; more = m_record.types->nextType(kind, type))
            keep(m_index->sourceForType(kind, type), kind, type);
    }
    return true;
}

void Qm2TypeMergeQuery::dropCursor(uint32_t index)
{
    delete m_cursors[index].cursor;
    m_cursors.erase(index);
}

// Moves m_current to the nearest head among the cursors. With heads at 120, 80 and 300 metres the
// second one is taken and its cursor steps on. At equal distances the earlier cursor wins. False
// when all cursors have run out.
bool Qm2TypeMergeQuery::advance()
{
    m_current = nullptr;
    int32_t best = -1;
    float bestDistance = 0;
    for (uint32_t i = 0; i < m_cursors.size();) {
        MapObjectRef* head = m_cursors[i].cursor->current();
        if (!head) {
            // Erasing moves the next cursor into slot i, so i is not advanced.
            dropCursor(i);
            continue;
        }
        const float d = MapMetrics::distanceMetres(head->position, m_anchor);
        if (best < 0 || d < bestDistance) {
            best = int32_t(i);
            bestDistance = d;
        }
        ++i;
    }
    if (best < 0)
        return false;
    Pair& chosen = m_cursors[uint32_t(best)];
    // Reference, kind and type are copied out before the cursor steps on, because dropCursor
    // erases the entry that chosen refers to. The reference itself outlives its cursor, since the
    // index's sources own it.
    m_current = chosen.cursor->current();
    m_currentKind = chosen.kind;
    m_currentType = chosen.type;
    if (!chosen.cursor->next())
        dropCursor(uint32_t(best));
    return true;
}

// Final test of a merged result against types and name. When the tree already gives the type and
// there is no pattern, the answer comes without reading the record.
bool Qm2TypeMergeQuery::accepts(MapObjectRef& ref, uint32_t kind, uint16_t type)
{
    const CharPattern* pattern = m_record.namePattern && !m_record.namePattern->isEmpty() ? m_record.namePattern
                                                                                         : nullptr;
    // The tree of all objects tells neither kind nor type: the record does.
    FoundObject object;
    const bool needRecord = kind == 4 || pattern;
    if (needRecord) {
        const int32_t cosine = MapMetrics::cosLatitude(ref.position.y);
        if (!m_map.readObject(ref.locator, 4, object, ref.position, cosine, 2, m_map.language()))
            return false;
        // Parallelograms are kind 3 in the record but are listed under kind 2 in type sets.
        kind = object.kind == 3 ? 2 : object.kind;
        type = object.type;
    }
    if (!m_record.types || kind >= ObjectTypeSet::kinds || !m_record.types->contains(kind, type))
        return false;
    return !pattern || patternFinds(*pattern, object.name, m_wordStart, m_record.fragmentCollector);
}

bool Qm2TypeMergeQuery::next()
{
    if (!m_started || m_record.isCancelled())
        return false;
    // Passes over merged results that fail the test, so nearest-first order is kept among those
    // that remain.
    while (advance()) {
        if (accepts(*m_current, m_currentKind, m_currentType))
            return true;
    }
    m_current = nullptr;
    return false;
}

MapObjectRef* Qm2TypeMergeQuery::current()
{
    if (!m_started || m_record.isCancelled())
        return nullptr;
    if (m_current)
        return m_current;
    // start selects nothing, so the first call fetches the first result itself.
    return next() ? m_current : nullptr;
}

// The strategies.

void Qm2Map::typeIndexDescriptor(TypeIndexDescriptor& out, uint32_t objectIdWord)
{
    // The words are relative to the extra tables block: with the block at 4096, a word of 256
    // gives 4352.
    const uint32_t base = m_header.extraTablesOffset;
    out.source = source();
    out.treeBase = extraTableWord(8) + base;
    out.searchIndexOffset = extraTableWord(0) + base;
    out.typeTableOffset = extraTableWord(12) + base;
    out.dataBase = auxiliaryWord();
    out.objectIdWord = objectIdWord;
    out.minX = rect().minX;
    out.minY = rect().minY;
    out.maxX = rect().maxX;
    out.maxY = rect().maxY;
    // The shift of the last grid level, or 0 for a map without levels.
    out.level = gridLevelCount() ? levelShift(gridLevelCount() - 1) : 0;
}

// Chooses the strategy. A pattern that matches under 1 per cent of the index goes to the search
// index, except that a share of 0 with fewer than three characters gives no query. A longer
// pattern with more matches goes there too. For no pattern or a single character the types decide:
// from 20 per cent on the grid is used if the anchor lies in the map, otherwise the type index. A
// one-character pattern with share 5 and types with share 30 thus uses the grid.
MapQuery* Qm2Map::createQuery(const QueryRecord& record)
{
    if (!hasExtraTables())
        return nullptr;
    const uint32_t n = patternLength(record);
    if (n > 0) {
        os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
        // A missing index counts as a share of 0.
        const float share = index ? index->matchShare(*record.namePattern, selectiveShare) : 0;
        if (share == 0 && n < 3)
            return nullptr;
        if (share < selectiveShare)
            return queryByIndex(record);
    }
    if (n < 2) {
        os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
        const float t = index && record.types ? index->typeShare(*record.types, frequentShare, 20) : 0;
        if (t >= frequentShare)
            return gfx::Rect::contains(rect(), record.anchor) ? queryByGrid(record) : queryWholeMap(record);
    }
    return n < 2 ? queryWholeMap(record) : queryByIndex(record);
}

MapQuery* Qm2Map::queryByIndex(const QueryRecord& record)
{
    if (!hasExtraTables() || extraTableWord(0) == 0 || !record.namePattern)
        return nullptr;
    os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
    if (!index)
        return nullptr;
    uint32_t subIndex = 0;
    // The type sub-index is used only when the wanted types make up less than 90 per cent: a share
    // of 40 uses it, while 95 leaves subIndex at 0.
    if (extraTableWord(20) != 0 && record.types && index->typeShare(*record.types, subIndexShare, 0) < subIndexShare)
        subIndex = extraTableWord(20) + m_header.extraTablesOffset;
    RecordTypeFilter filter(record.types);
    os::Vector<SearchIndexResult> results;
    index->query(*record.namePattern, filter, results, record.fragmentCollector, record.cancelFlag, 0, subIndex);
    if (results.empty())
        return nullptr;
    os::OwnedPtr<RefListCursor> cursor(new (std::nothrow) RefListCursor(record.anchor));
    if (!cursor)
        return nullptr;
    const uint32_t shift = uint8_t(m_header.scaleLimit);
    for (const SearchIndexResult& result : results) {
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        if (!ref)
            return nullptr;
        ref->objectId = record.objectIdWord;
        // Result coordinates are in level units from the map's lower corner, so they are scaled
        // first and then shifted by it. The unsigned sum wraps where a signed one would overflow.
        ref->position = {int32_t(uint32_t(levelToMapUnits(result.x, shift)) + uint32_t(rect().minX)),
            int32_t(uint32_t(levelToMapUnits(result.y, shift)) + uint32_t(rect().minY))};
        ref->locator = auxiliaryWord() + result.recordOffset;
        ref->locatorB = result.kind;
        ref->locatorC = uint16_t(result.type);
        // resolveObject passes this language on to readObject, so the object is read in the
        // language in which it was found.
        ref->locatorD = result.language;
        ref->anchor = record.anchor;
        cursor->append(ref);
    }
    return withStrategy(cursor.release(), record, 1);
}

MapQuery* Qm2Map::queryByGrid(const QueryRecord& record)
{
    // The grid decodes records itself, so all the ring sections must have been requested already;
    // this method does not load them.
    if ((requestedMask() & ringSections) != ringSections || gridLevelCount() == 0 || !record.types)
        return nullptr;
    const uint32_t level = chooseGridLevel(record.scaleLevel, record.finestFlag != 0);
    Qm2GridObjectSource* source = new (std::nothrow) Qm2GridObjectSource(*this, level);
    if (!source)
        return nullptr;
    source->start(record.anchor.x, record.anchor.y);
    source->setRecord(record);
    // The cursor starts its own copy of the record; the source keeps the object-id word.
    NearestObjectCursor* cursor = new (std::nothrow) NearestObjectCursor(record.scaleLevel, record.finestFlag,
        record.anchor.x, record.anchor.y, record.types, record.namedTypes, record.namePattern,
        record.fragmentCollector, source, record.cancelFlag, false);
    if (!cursor) {
        // No cursor has taken the source, so it is deleted here.
        delete source;
        return nullptr;
    }
    source->setRecord(record);
    QueryRecord served = record;
    served.strategy = 2;
    MapQuery* query = new (std::nothrow) NearestCursorQuery(cursor, served);
    if (!query)
        delete cursor;
    return query;
}

MapQuery* Qm2Map::queryWholeMap(const QueryRecord& record, bool singleSource)
{
    if (!hasExtraTables() || extraTableWord(12) == 0 || extraTableWord(4) == 0)
        return nullptr;
    TypeIndexDescriptor descriptor;
    typeIndexDescriptor(descriptor, record.objectIdWord);
    QueryRecord served = record;
    served.strategy = 3;
    Qm2TypeMergeQuery* query = new (std::nothrow) Qm2TypeMergeQuery(*this, descriptor, served, singleSource);
    // The merge has to be started here, since its index is opened in start. If that fails there is
    // nothing to walk and the caller gets null.
    if (query && !query->start(record.anchor.x, record.anchor.y, served)) {
        delete query;
        return nullptr;
    }
    return query;
}
