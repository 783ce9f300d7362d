#include "map/own/TypeIndex.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/atlas/BitFieldReader.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/search/SearchIndex.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <span>

namespace {

int compareFloats(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return 1;
    if (a < b)
        return -1;
    return a == b ? 0 : 1;
}

[[noreturn]] void typeIndexDamaged()
{
    throw MapFormatException();
}

// A bit reader at a bit position beyond a byte offset of the stream.
os::BitReader typeIndexReader(os::InputStream& stream, uint64_t byteOffset, uint64_t bit)
{
    const uint64_t at = byteOffset * 8 + bit;
    if (at / 8 > std::numeric_limits<uint32_t>::max())
        throw os::EOFException();
    return os::BitReader(stream, uint32_t(at / 8), uint32_t(at % 8));
}

}

TypeIndexIdFilter::~TypeIndexIdFilter() = default;

TypeIndexTreeBits::TypeIndexTreeBits(os::InputStream& stream, uint32_t treeOffset)
    : m_fields(stream)
    , m_stream(stream)
    , m_treeOffset(treeOffset)
{
}

void TypeIndexTreeBits::moveReader(uint64_t at)
{
    if (at / 8 > std::numeric_limits<uint32_t>::max())
        throw os::EOFException();
    if (!m_reader)
        m_reader.emplace(m_stream, uint32_t(at / 8), uint32_t(at % 8));
    else
        m_reader->moveTo(uint32_t(at / 8), uint32_t(at % 8));
}

gfx::Rect typeIndexEntryRect(const gfx::Rect& parent, uint32_t xMin, uint32_t yMin, uint32_t xMax, uint32_t yMax,
    uint8_t level)
{
    return TypeIndexGrid(parent, level).rect(xMin, yMin, xMax, yMax);
}

float farthestCornerDistance(const gfx::Point& point, const gfx::Rect& rect)
{
    const gfx::Point corner{point.x < rect.centerX() ? rect.maxX : rect.minX,
        point.y < rect.centerY() ? rect.maxY : rect.minY};
    return MapMetrics::distanceMetres(corner, point);
}

float queryFarthestDistance(MapQuery& query)
{
    gfx::Rect r;
    query.rectangle(r);
    return farthestCornerDistance(query.anchor(), r);
}

float queryNearestDistance(MapQuery& query)
{
    gfx::Rect r;
    query.rectangle(r);
    const gfx::Point anchor = query.anchor();
    const gfx::Point clamped = gfx::Rect::clampPoint(r, anchor);
    return clamped == anchor ? 0.0f : MapMetrics::distanceMetres(clamped, anchor);
}

int compareByTag(const void* a, const void* b)
{
    const TaggedObject* first = *static_cast<const TaggedObject* const*>(a);
    const TaggedObject* second = *static_cast<const TaggedObject* const*>(b);
    return compareFloats(tagDistance(*first), tagDistance(*second));
}

int compareFloatTargets(const void* a, const void* b)
{
    float first = 0;
    float second = 0;
    std::memcpy(&first, a, sizeof(float));
    std::memcpy(&second, b, sizeof(float));
    return compareFloats(first, second);
}

TypeIndexQuery::TypeIndexQuery(const gfx::Rect& rect, std::span<const Record> records, const gfx::Point& measuredFrom,
    uint32_t objectIdWord, MapObjectRefReserve* reserve)
    : m_rect(rect)
    , m_own(records.begin(), records.end())
    , m_count(m_own.size())
    , m_measuredFrom(measuredFrom)
    , m_objectIdWord(objectIdWord)
    , m_reserve(reserve)
{
}

TypeIndexQuery::TypeIndexQuery(const gfx::Rect& rect, RecordStore& store, size_t first, size_t count,
    const gfx::Point& measuredFrom, uint32_t objectIdWord, MapObjectRefReserve* reserve)
    : m_rect(rect)
    , m_store(&store)
    , m_first(first)
    , m_count(count)
    , m_measuredFrom(measuredFrom)
    , m_objectIdWord(objectIdWord)
    , m_reserve(reserve)
{
}

TypeIndexQuery::~TypeIndexQuery() = default;

MapObjectRef* TypeIndexQuery::makeRef(Record& record)
{
    if (!m_reserve) {
        m_ownReserve = os::OwnedPtr<MapObjectRefReserve>(new MapObjectRefReserve);
        m_reserve = m_ownReserve.get();
    }
    // A query of its own reserve takes the references its objects may still need at once.
    MapObjectRef& ref = *m_reserve->take(m_ownReserve ? uint32_t(m_count - m_index) : 0);
    ref.position = record.point;
    ref.objectId = m_objectIdWord;
    ref.locator = record.locator;
    ref.anchor = m_measuredFrom;
    ref.locatorB = 0;
    ref.locatorC = record.language;
    setTagDistance(ref, record.metres);
    ref.locatorD = record.position;
    record.ref = &ref;
    return &ref;
}

MapObjectRef* TypeIndexQuery::current()
{
    if (!m_started || m_index >= m_count)
        return nullptr;
    Record& record = currentRecord();
    return record.ref ? record.ref : makeRef(record);
}

void TypeIndexQuery::tagCurrent()
{
    if (m_index >= m_count)
        return;
    // A picked place's key holds its distance.
    setTagDistance(*this, m_picking ? std::bit_cast<float>(uint32_t(m_keys[m_place] >> 32)) : currentRecord().metres);
}

bool TypeIndexQuery::next()
{
    if (m_index < m_count) {
        ++m_index;
        if (m_picking) {
            m_keys[m_place] = takenKey;
            pickNearest();
        }
    }
    tagCurrent();
    return m_started && m_index < m_count;
}

// The references stay valid: the cursors that returned them keep pointing at them.
void TypeIndexQuery::reset()
{
    clearStarted();
}

void TypeIndexQuery::sortFrom(const gfx::Point& anchor)
{
    // Records read at this anchor already carry their distance; the references made for
    // them follow them to another.
    // The order the last start gave, complete, before the distances change.
    if (m_picking)
        orderAll();
    Record* const begin = records();
    Record* const end = begin + m_count;
    if (anchor != m_measuredFrom) {
        m_measuredFrom = anchor;
        for (Record& record : std::span(begin, end)) {
            record.metres = MapMetrics::distanceMetres(record.point, anchor);
            if (record.ref) {
                record.ref->anchor = anchor;
                setTagDistance(*record.ref, record.metres);
            }
        }
    }
    m_index = 0;
    // A short run picks its objects as they are asked for: a handful of a leaf's usually
    // are, and picking the nearest takes no branch on distances that come in no order a
    // predictor learns. At its first start its order is the reading order.
    if (m_count <= pickedRun) {
        m_picking = true;
        if (!m_ordered) {
            for (size_t place = 0; place < m_count; ++place) {
                begin[place].nearest = uint32_t(place);
                m_keys[place] = uint64_t(std::bit_cast<uint32_t>(begin[place].metres)) << 32 | place;
            }
            m_ordered = true;
        } else {
            for (size_t place = 0; place < m_count; ++place)
                m_keys[place] = uint64_t(std::bit_cast<uint32_t>(begin[begin[place].nearest].metres)) << 32 | place;
        }
        pickNearest();
        return;
    }
    if (!m_ordered) {
        for (size_t place = 0; place < m_count; ++place)
            begin[place].nearest = uint32_t(place);
        m_ordered = true;
    }
    orderAll();
}

// Places are ranked by keys of the distance's bits over the place: distances are never
// negative or NaN (square roots of sums of squares), so their bits rank as they do, and of
// equal distances the earlier place comes first. A place handed out has a key above all
// others. The records stay where they are: moving them would load back records just read
// before they have been stored.
void TypeIndexQuery::pickNearest()
{
    // Two minima, so that the comparisons do not wait on each other all along the run.
    uint64_t even = takenKey;
    uint64_t odd = takenKey;
    size_t place = 0;
    for (; place + 1 < m_count; place += 2) {
        even = std::min(even, m_keys[place]);
        odd = std::min(odd, m_keys[place + 1]);
    }
    if (place < m_count)
        even = std::min(even, m_keys[place]);
    m_place = size_t(uint32_t(std::min(even, odd)));
}

// A stable sort of the records in the order they have: reading order at first, the order
// of the last anchor after it (the places a short run has picked, then those it would).
void TypeIndexQuery::orderAll()
{
    Record* const begin = records();
    constexpr size_t onStack = pickedRun;
    uint64_t fewKeys[onStack];
    uint32_t fewPlaces[onStack];
    std::vector<uint64_t> manyKeys;
    std::vector<uint32_t> manyPlaces;
    uint64_t* keys = fewKeys;
    uint32_t* was = fewPlaces;
    if (m_count > onStack) {
        manyKeys.resize(m_count);
        manyPlaces.resize(m_count);
        keys = manyKeys.data();
        was = manyPlaces.data();
    }
    for (size_t place = 0; place < m_count; ++place) {
        was[place] = begin[place].nearest;
        keys[place] = uint64_t(std::bit_cast<uint32_t>(begin[was[place]].metres)) << 32 | place;
    }
    std::sort(keys, keys + m_count);
    for (size_t place = 0; place < m_count; ++place)
        begin[place].nearest = was[uint32_t(keys[place])];
    m_picking = false;
}

bool TypeIndexQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    MapQuery::start(x, y, record);
    sortFrom(gfx::Point{x, y});
    tagCurrent();
    return m_count != 0;
}

TypeIndexSource::TypeIndexSource(TypeIndex& index, os::InputStream* stream, uint32_t treeOffset)
    : m_index(index)
    , m_cosines(index.cosines())
    , m_stream(stream)
    , m_treeOffset(treeOffset)
{
    m_record.reset();
    if (!m_stream)
        throw os::EOFException();
    if ((uint64_t(treeOffset) + 1) > m_stream->size())
        throw os::EOFException();
    os::BitReader reader = typeIndexReader(*m_stream, treeOffset, 0);
    m_mode = reader.read(2);
    if (m_mode != 0) {
        reader.skip(m_index.extraBits());
        m_childOffsetBits = reader.read(5);
    }
    m_bits.emplace(*m_stream, m_treeOffset);
}

TypeIndexSource::~TypeIndexSource()
{
    for (TypeIndexQuery* query : m_queries) {
        if (query)
            query->~TypeIndexQuery();
    }
}

void TypeIndexSource::start(int32_t x, int32_t y)
{
    m_anchor = gfx::Point{x, y};
    m_started = false;
    m_exhausted = false;
    m_covered = 0;
    m_pending.clear();
    m_entries.clear();
    m_pending.reserve(usualEntries);
    m_entries.reserve(usualEntries);
    // The records stay: the queries of earlier searches keep their runs of them.
    m_records.reserve(m_records.size() + usualRecords);
    m_queries.reserve(m_queries.size() + usualQueries);
    m_entriesRead = 0;
}

void TypeIndexSource::setRecord(const QueryRecord& record)
{
    m_record = record;
}

template <typename Room, typename Each>
void TypeIndexSource::decodeLeaf(uint64_t bodyPosition, bool plainList, Room room, Each each)
{
    const uint32_t countBits = plainList ? m_index.listCountBits() : m_index.leafCountBits();
    const uint64_t streamBits = m_stream->size() * 8;
    const uint64_t base = uint64_t(m_treeOffset) * 8 + bodyPosition;
    if (base + countBits > streamBits)
        throw os::EOFException();
    TypeIndexTreeBits& reader = *m_bits;
    reader.moveTo(bodyPosition);
    const uint32_t count = reader.read(countBits);
    const uint32_t idBits = m_index.idBits();
    if (base + countBits + uint64_t(count) * idBits > streamBits)
        throw os::EOFException();
    // Room at once for the records of a sound leaf; a damaged count does not size it.
    room(std::min<uint32_t>(count, 1024));
    const uint32_t records = m_index.recordCount();
    // Where every number lies in memory, each from one load of the tree's bytes.
    const uint64_t numbers = bodyPosition + countBits;
    // The last number starts count - 1 widths on, also where the width is 0.
    if (count != 0 && reader.windowsUpTo(numbers + uint64_t(count - 1) * idBits)) {
        const uint64_t mask = (uint64_t(1) << idBits) - 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t number = reader.fieldAt(numbers + uint64_t(i) * idBits, mask);
            if (number >= records)
                typeIndexDamaged();
            each(number);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = reader.read(idBits);
        if (number >= m_index.recordCount())
            typeIndexDamaged();
        each(number);
    }
}

void TypeIndexSource::readLeafRecords(uint64_t bodyPosition, bool plainList, std::vector<uint32_t>& out)
{
    decodeLeaf(
        bodyPosition, plainList, [&](uint32_t count) { out.reserve(out.size() + count); },
        [&](uint32_t number) { out.push_back(number); });
}

void TypeIndexSource::entryObjects(uint64_t bodyPosition, bool plainList, const gfx::Point& anchor,
    TypeIndexIdFilter* filter, const QueryRecord* record, TypeIndexQuery::RecordStore& out)
{
    const ObjectTypeSet* types = record ? record->types : nullptr;
    // Growing by at least half, so that a source's store, which takes every leaf it opens
    // one after the other, is not copied for each.
    auto room = [&](uint32_t count) {
        if (out.size() + count > out.capacity())
            out.reserve(std::max(out.size() + count, out.capacity() + out.capacity() / 2));
    };
    if (!types && !filter) {
        entryPlaces(bodyPosition, plainList, anchor, room, out);
        return;
    }
    decodeLeaf(bodyPosition, plainList, room, [&](uint32_t number) {
        if (filter && !filter->accept(number))
            return;
        uint32_t objectOffset = 0;
        gfx::Point point;
        uint16_t language = 65535;
        int32_t position = -1;
        // The record's class and type only where a type set asks for them.
        if (types) {
            SearchIndexEntry entry;
            position = m_index.readObject(number, objectOffset, point, language, &entry);
            if (position < 0 || entry.type > 0xFFFF || !types->contains(entry.typeClass, uint16_t(entry.type)))
                return;
        } else {
            position = m_index.readObject(number, objectOffset, point, language);
            if (position < 0)
                return;
        }
        // Filled where it lies, as the pending entries are.
        TypeIndexQuery::Record& found = out.emplace_back();
        found.point = point;
        found.metres = m_cosines.distanceMetres(point, anchor);
        found.locator = m_index.dataBase() + objectOffset;
        found.language = language;
        found.position = uint16_t(position);
    });
}

// The records of a leaf a run at a time: the index reads each run's places in one call,
// and they are measured once the run is read.
template <typename Room>
void TypeIndexSource::entryPlaces(
    uint64_t bodyPosition, bool plainList, const gfx::Point& anchor, Room room, TypeIndexQuery::RecordStore& out)
{
    uint32_t* const numbers = m_run.numbers;
    SearchIndexPlace* const places = m_run.places;
    int32_t* const positions = m_run.positions;
    uint32_t held = 0;
    auto take = [&] {
        const uint32_t read = m_index.readPlaces(numbers, held, places, positions);
        keepPlaces(read, anchor, out);
        // As readObject: the records before stay read.
        if (read != held)
            typeIndexDamaged();
        held = 0;
    };
    decodeLeaf(bodyPosition, plainList, room, [&](uint32_t number) {
        numbers[held++] = number;
        if (held == placeRun)
            take();
    });
    if (held != 0)
        take();
}

void TypeIndexSource::keepPlaces(uint32_t read, const gfx::Point& anchor, TypeIndexQuery::RecordStore& out)
{
    // Copies, which the records written cannot alias.
    const SearchIndexPlace* const places = m_run.places;
    const int32_t* const positions = m_run.positions;
    const TypeIndexGrid grid = m_index.grid();
    const uint32_t dataBase = m_index.dataBase();
    const gfx::Point from = anchor;
    const LatitudeCosineTable& cosines = m_cosines;
    for (uint32_t i = 0; i < read; ++i) {
        const int32_t position = positions[i];
        if (position < 0)
            continue;
        const SearchIndexPlace& place = places[i];
        const gfx::Point point = grid.point(place.x, place.y);
        const float metres = cosines.distanceMetres(point, from);
        TypeIndexQuery::Record& found = out.emplace_back();
        found.point = point;
        found.metres = metres;
        found.locator = dataBase + place.objectId;
        found.language = place.language;
        found.position = uint16_t(position);
    }
}

void TypeIndexSource::push(const ListEntry& read, uint32_t depth)
{
    // A walk reads at most one entry per two bits of its stream, which never numbers more
    // than this.
    if (m_entries.size() >= std::numeric_limits<uint32_t>::max())
        typeIndexDamaged();
    // Filled where it lies: a copy assembled field by field would be read back whole
    // before its parts have reached memory.
    Pending& entry = m_entries.emplace_back();
    entry.rect = read.rect;
    entry.leaf = read.leaf;
    entry.position = read.position;
    entry.depth = depth;
    m_pending.push_back(PendingKey{distanceTo(read.rect, m_anchor, m_cosines), uint32_t(m_entries.size() - 1)});
}

const TypeIndexSource::Pending& TypeIndexSource::popNearest()
{
    std::pop_heap(m_pending.begin(), m_pending.end(), TakenAfter());
    const uint32_t order = m_pending.back().order();
    m_pending.pop_back();
    return m_entries[order];
}

template <typename Each>
void TypeIndexSource::decodeList(const EntryList& list, const gfx::Rect& parent, Each each)
{
    // Copies, which the entries handed out cannot alias.
    const uint8_t bx = list.bx;
    const uint8_t by = list.by;
    const TypeIndexGrid rects(parent, m_index.level());
    const uint64_t streamBits = m_stream->size() * 8;
    const uint64_t treeBits = uint64_t(m_treeOffset) * 8;
    const uint32_t headerBits = 2 * (uint32_t(bx) + by + 1);
    const uint32_t countBits = m_index.leafCountBits();
    const uint32_t idBits = m_index.idBits();
    // A header comes from two loads where its bytes lie in memory, the minima from the
    // first and the maxima and flags from the second, and the leaf count after it too when
    // it fits.
    const uint32_t minimaBits = uint32_t(bx) + by;
    const bool headerInWindows = minimaBits + 2 <= 57;
    const bool countInWindow = minimaBits + 2 + countBits <= 57;
    const uint64_t xMask = (uint64_t(1) << bx) - 1;
    const uint64_t yMask = (uint64_t(1) << by) - 1;
    uint64_t position = list.position;
    // The reader walks the whole list, moved over the bodies between the entries' headers.
    TypeIndexTreeBits& reader = *m_bits;
    for (;;) {
        // Every entry holds at least its two flags, so a walk reads at most this many.
        if (++m_entriesRead > streamBits / 2)
            typeIndexDamaged();
        if (treeBits + position + headerBits > streamBits)
            throw os::EOFException();
        ListEntry entry;
        bool last = false;
        uint64_t minima = 0;
        uint64_t bits = 0;
        const bool inWindow =
            headerInWindows && reader.windowAt(position, minima) && reader.windowAt(position + minimaBits, bits);
        if (inWindow) {
            const uint32_t xMin = uint32_t(minima & xMask);
            const uint32_t yMin = uint32_t((minima >> bx) & yMask);
            const uint32_t xMax = uint32_t(bits & xMask);
            bits >>= bx;
            const uint32_t yMax = uint32_t(bits & yMask);
            bits >>= by;
            entry.rect = rects.rect(xMin, yMin, xMax, yMax);
            entry.leaf = (bits & 1) != 0;
            last = (bits & 2) != 0;
            bits >>= 2;
        } else {
            reader.moveTo(position);
            const uint32_t xMin = reader.read(bx);
            const uint32_t yMin = reader.read(by);
            const uint32_t xMax = reader.read(bx);
            const uint32_t yMax = reader.read(by);
            entry.rect = rects.rect(xMin, yMin, xMax, yMax);
            entry.leaf = reader.read(1) != 0;
            last = reader.read(1) != 0;
        }
        entry.position = position + headerBits;
        each(entry);
        if (last)
            return;
        if (entry.leaf) {
            if (treeBits + entry.position + countBits > streamBits)
                throw os::EOFException();
            uint32_t count = 0;
            if (inWindow && countInWindow) {
                count = uint32_t(bits & ((uint64_t(1) << countBits) - 1));
            } else {
                reader.moveTo(entry.position);
                count = reader.read(countBits);
            }
            position = entry.position + countBits + uint64_t(count) * idBits;
        } else {
            position = entry.position + 10 + m_childOffsetBits;
        }
    }
}

void TypeIndexSource::readList(const EntryList& list, const gfx::Rect& parent, uint32_t depth)
{
    if (depth > TypeIndex::maxDepth)
        return;
    // The list's entries join the heap one by one, as if each had been added when read,
    // but only once all are measured: the distances do not wait for each other. Also when
    // a damaged list throws, the entries read before stay in the heap.
    struct JoinHeap {
        std::pmr::vector<PendingKey>& pending;
        size_t from;
        ~JoinHeap()
        {
            for (size_t end = from + 1; end <= pending.size(); ++end)
                std::push_heap(pending.begin(), pending.begin() + ptrdiff_t(end), TakenAfter());
        }
    } join{m_pending, m_pending.size()};
    decodeList(list, parent, [&](const ListEntry& read) { push(read, depth); });
}

void TypeIndexSource::readEntryList(const EntryList& list, const gfx::Rect& parent, std::vector<ListEntry>& out)
{
    decodeList(list, parent, [&](const ListEntry& entry) { out.push_back(entry); });
}

TypeIndexSource::EntryList TypeIndexSource::rootList() const
{
    const SearchIndex* search = m_index.searchIndex();
    return EntryList{7 + uint64_t(m_index.extraBits()), uint8_t(search ? search->rootXBits() : 0),
        uint8_t(search ? search->rootYBits() : 0)};
}

TypeIndexSource::EntryList TypeIndexSource::childList(uint64_t bodyPosition)
{
    const uint64_t streamBits = m_stream->size() * 8;
    if (uint64_t(m_treeOffset) * 8 + bodyPosition + 10 + m_childOffsetBits > streamBits)
        throw os::EOFException();
    TypeIndexTreeBits& reader = *m_bits;
    reader.moveTo(bodyPosition);
    EntryList list;
    list.bx = uint8_t(reader.read(5));
    list.by = uint8_t(reader.read(5));
    const uint32_t offset = reader.read(m_childOffsetBits);
    list.position = bodyPosition + 10 + m_childOffsetBits + offset;
    return list;
}

float TypeIndexSource::quietUpTo() const
{
    // Before the root list is read, and once nothing is pending (the walk then ends), an
    // expand does more than cover the radius.
    if (!m_started || m_exhausted || m_pending.empty())
        return 0;
    return m_pending.front().distance();
}

float TypeIndexSource::expand(float step, os::Vector<MapQuery*>& out)
{
    const float limit = m_covered + step;
    for (MapQuery* query : out)
        query->reset();
    out.resize(0);
    // A damaged record throws before the query is made; the records read before it stay
    // in the store, in no query's run.
    auto offer = [&](const gfx::Rect& rect, uint64_t bodyPosition, bool plainList) {
        const size_t first = m_records.size();
        entryObjects(bodyPosition, plainList, m_anchor, nullptr, nullptr, m_records);
        // A leaf without objects the search takes offers nothing.
        if (m_records.size() == first)
            return;
        // Its place in the list first, so that a query made is always destroyed.
        TypeIndexQuery*& made = m_queries.emplace_back(nullptr);
        void* slot = m_arena.allocate(sizeof(TypeIndexQuery), alignof(TypeIndexQuery));
        auto* query = new (slot) TypeIndexQuery(rect, m_records, first, m_records.size() - first, m_anchor,
            m_index.objectIdWord(), &m_reserve);
        made = query;
        if (query->start(m_anchor.x, m_anchor.y, m_record))
            out.push_back(query);
        else
            query->reset();
    };
    if (!m_started) {
        m_started = true;
        if (m_mode == 0) {
            // The one list covers the map: its ring reaches the map's farthest corner.
            offer(m_index.mapRect(), 2, true);
            m_exhausted = true;
            m_covered = farthestCornerDistance(m_anchor, m_index.mapRect());
            return m_covered;
        }
        readList(rootList(), m_index.mapRect(), 0);
    }
    while (!m_pending.empty() && m_pending.front().distance() < limit) {
        if (m_record.isCancelled())
            break;
        // A copy: reading the entry's child list pushes more.
        const Pending entry = popNearest();
        if (entry.leaf) {
            offer(entry.rect, entry.position, false);
            continue;
        }
        readList(childList(entry.position), entry.rect, entry.depth + 1);
    }
    if (m_pending.empty())
        m_exhausted = true;
    m_covered = limit;
    return m_covered;
}

TypeIndex::TypeIndex() = default;

TypeIndex::~TypeIndex()
{
    for (TypeIndexSource* source : m_sources)
        delete source;
}

void TypeIndex::open(const TypeIndexDescriptor& descriptor, bool& present)
{
    present = false;
    m_present = false;
    m_source = descriptor.source;
    if (!m_source)
        return;
    m_streamA = os::OwnedPtr<os::InputStream>(m_source->openStream(0, 0));
    m_streamB = os::OwnedPtr<os::InputStream>(m_source->openStream(0, 0));
    m_treeBase = descriptor.treeBase;
    m_typeTableOffset = descriptor.typeTableOffset;
    m_dataBase = descriptor.dataBase;
    m_objectIdWord = descriptor.objectIdWord;
    m_rect = gfx::Rect{descriptor.minX, descriptor.minY, descriptor.maxX, descriptor.maxY};
    m_level = uint8_t(descriptor.level & 0xFF);
    m_grid = TypeIndexGrid(m_rect, m_level);
    if (m_treeBase == 0 || m_typeTableOffset == 0 || !m_streamA)
        return;
    // Without its search index the trees have no record count or type table to work with.
    m_searchIndex = os::OwnedPtr<SearchIndex>(SearchIndex::open(*m_source, descriptor.searchIndexOffset, 0));
    if (!m_searchIndex)
        return;
    if (uint64_t(m_typeTableOffset) * 8 + 20 > m_streamA->size() * 8)
        throw os::EOFException();
    os::BitReader reader(*m_streamA, m_typeTableOffset, 0);
    m_offsetBits = uint8_t(reader.read(5));
    m_listCountBits = uint8_t(reader.read(5));
    m_leafCountBits = uint8_t(reader.read(5));
    m_extraBits = uint8_t(reader.read(5));
    m_tableBit = uint64_t(m_typeTableOffset) * 8 + 20;
    m_recordCount = m_searchIndex->recordCount();
    m_typeCount = m_searchIndex->typeCount();
    m_idBits = uint8_t(os::highestBit(m_recordCount));
    m_present = true;
    present = true;
}

void TypeIndex::damaged()
{
    typeIndexDamaged();
}

bool TypeIndex::treeOffset(uint32_t position, uint32_t& offset)
{
    if (!m_present || position > m_typeCount)
        return false;
    const uint64_t bit = m_tableBit + uint64_t(m_offsetBits) * position;
    if (bit + m_offsetBits > m_streamA->size() * 8)
        return false;
    os::BitReader reader = typeIndexReader(*m_streamA, 0, bit);
    const uint64_t at = uint64_t(m_treeBase) + reader.read(m_offsetBits);
    if (at >= m_streamA->size())
        return false;
    offset = uint32_t(at);
    return true;
}

bool TypeIndex::listRecords(os::BitReader& reader, uint64_t bitsLeft, uint32_t countBits, std::vector<uint32_t>& out,
    uint64_t& used)
{
    if (countBits > bitsLeft)
        return false;
    const uint32_t count = reader.read(countBits);
    used = countBits + uint64_t(count) * m_idBits;
    if (used > bitsLeft)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SearchIndexEntry entry;
        const uint32_t record = reader.read(m_idBits);
        if (record < m_recordCount && m_searchIndex->readEntry(record, entry))
            out.push_back(m_dataBase + entry.objectId);
    }
    return true;
}

void TypeIndex::listType(uint32_t kind, uint32_t type, std::vector<uint32_t>& out)
{
    // Without records every record number is 0 bits wide and no count can be trusted.
    if (!m_present || m_idBits == 0)
        return;
    const int32_t position = m_searchIndex->typeIndex(uint8_t(kind), type);
    uint32_t offset = 0;
    if (position < 0 || !treeOffset(uint32_t(position), offset))
        return;
    os::OwnedPtr<os::InputStream> stream(m_source->openStream(0, 0));
    if (stream)
        listTree(*stream, offset, out);
}

// Sibling lists follow each other breadth first, so one pass with a queue of the lists'
// widths reaches every leaf without the child offsets.
void TypeIndex::listTree(os::InputStream& stream, uint32_t treeOffset, std::vector<uint32_t>& out)
{
    const uint64_t streamBits = stream.size() * 8;
    const uint64_t start = uint64_t(treeOffset) * 8;
    if (start + 2 > streamBits)
        return;
    uint64_t left = streamBits - start;
    os::BitReader reader = typeIndexReader(stream, treeOffset, 0);
    auto take = [&](uint64_t bits) {
        if (bits > left)
            return false;
        left -= bits;
        return true;
    };
    take(2);
    uint64_t used = 0;
    if (reader.read(2) == 0) {
        listRecords(reader, left, m_listCountBits, out, used);
        return;
    }
    if (!take(uint64_t(m_extraBits) + 5))
        return;
    const uint32_t total = reader.read(m_extraBits);
    const uint32_t childOffsetBits = reader.read(5);
    std::deque<std::pair<uint8_t, uint8_t>> widths{{m_searchIndex->rootXBits(), m_searchIndex->rootYBits()}};
    uint32_t listed = 0;
    while (listed < total && !widths.empty()) {
        const auto [bx, by] = widths.front();
        widths.pop_front();
        for (bool last = false; !last && listed < total;) {
            if (!take(2 * (uint64_t(bx) + by) + 2))
                return;
            reader.skip(2 * (uint32_t(bx) + by));
            const bool leaf = reader.read(1) != 0;
            last = reader.read(1) != 0;
            if (leaf) {
                if (!listRecords(reader, left, m_leafCountBits, out, used))
                    return;
                left -= used;
                listed += uint32_t((used - m_leafCountBits) / m_idBits);
                continue;
            }
            if (!take(10 + uint64_t(childOffsetBits)))
                return;
            const uint8_t childX = uint8_t(reader.read(5));
            const uint8_t childY = uint8_t(reader.read(5));
            reader.skip(childOffsetBits);
            widths.emplace_back(childX, childY);
        }
    }
}

TypeIndexSource* TypeIndex::sourceAt(uint32_t position)
{
    uint32_t offset = 0;
    if (!treeOffset(position, offset))
        return nullptr;
    auto* source = new TypeIndexSource(*this, m_source->openStream(0, 0), offset);
    m_sources.push_back(source);
    return source;
}

TypeIndexSource* TypeIndex::sourceForType(uint32_t kind, uint32_t type)
{
    if (!m_present)
        return nullptr;
    const int32_t position = m_searchIndex->typeIndex(uint8_t(kind), type);
    return position < 0 ? nullptr : sourceAt(uint32_t(position));
}

TypeIndexSource* TypeIndex::sourceForAll()
{
    return m_present ? sourceAt(m_typeCount) : nullptr;
}

TypeIndexCursor::TypeIndexCursor(TypeIndex& index, uint32_t treeOffset, const QueryRecord& record,
    TypeIndexIdFilter* filter)
    : m_index(index)
    , m_treeOffset(treeOffset)
    , m_record(record)
    , m_filter(filter)
{
    if (!index.isPresent() || !index.source())
        return;
    m_stream = os::OwnedPtr<os::InputStream>(index.source()->openStream(0, 0));
    if (!m_stream)
        return;
    m_streamBits = m_stream->size() * 8;
    checkInside(2);
    os::BitReader reader = typeIndexReader(*m_stream, m_treeOffset, 0);
    m_mode = reader.read(2);
    if (m_mode == 0)
        return;
    checkInside(7 + uint64_t(index.extraBits()));
    reader.skip(index.extraBits());
    m_childOffsetBits = reader.read(5);
    TypeIndexFrame root;
    root.parent = index.mapRect();
    root.position = root.listStart = 7 + index.extraBits();
    SearchIndex* search = index.searchIndex();
    root.bx = search ? search->rootXBits() : 0;
    root.by = search ? search->rootYBits() : 0;
    m_frames.push_back(root);
    m_path.push_back(0);
    reset();
}

TypeIndexCursor::~TypeIndexCursor() = default;

void TypeIndexCursor::checkInside(uint64_t bit) const
{
    if (uint64_t(m_treeOffset) * 8 + bit > m_streamBits || bit > std::numeric_limits<uint32_t>::max())
        throw os::EOFException();
}

void TypeIndexCursor::readHeader(os::BitReader& reader)
{
    TypeIndexFrame& frame = m_frames.back();
    const uint32_t xMin = reader.read(frame.bx);
    const uint32_t yMin = reader.read(frame.by);
    const uint32_t xMax = reader.read(frame.bx);
    const uint32_t yMax = reader.read(frame.by);
    m_rect = typeIndexEntryRect(frame.parent, xMin, yMin, xMax, yMax, m_index.level());
    frame.leaf = uint8_t(reader.read(1));
    frame.last = uint8_t(reader.read(1));
}

bool TypeIndexCursor::first()
{
    if (m_frames.empty())
        return false;
    TypeIndexFrame& frame = m_frames.back();
    m_headerBits = 2 * (uint32_t(frame.bx) + frame.by + 1);
    checkInside(uint64_t(frame.listStart) + m_headerBits);
    m_path.back() = 0;
    frame.position = frame.listStart;
    os::BitReader reader = typeIndexReader(*m_stream, m_treeOffset, frame.position);
    readHeader(reader);
    return true;
}

bool TypeIndexCursor::next()
{
    if (m_frames.empty() || m_frames.back().last)
        return false;
    TypeIndexFrame& frame = m_frames.back();
    const uint64_t body = uint64_t(frame.position) + m_headerBits;
    uint64_t bodyBits = m_childOffsetBits + 10;
    if (frame.leaf) {
        checkInside(body + m_index.leafCountBits());
        os::BitReader reader = typeIndexReader(*m_stream, m_treeOffset, body);
        bodyBits = m_index.leafCountBits() + uint64_t(reader.read(m_index.leafCountBits())) * m_index.idBits();
    }
    const uint64_t position = body + bodyBits;
    checkInside(position + m_headerBits);
    m_path.back() += 1;
    frame.position = uint32_t(position);
    os::BitReader reader = typeIndexReader(*m_stream, m_treeOffset, position);
    readHeader(reader);
    return true;
}

bool TypeIndexCursor::descend()
{
    if (m_frames.empty() || m_frames.back().leaf || m_frames.size() >= TypeIndex::maxDepth)
        return false;
    const TypeIndexFrame& frame = m_frames.back();
    const uint64_t body = uint64_t(frame.position) + m_headerBits;
    checkInside(body + 10 + m_childOffsetBits);
    os::BitReader reader = typeIndexReader(*m_stream, m_treeOffset, body);
    TypeIndexFrame child;
    child.parent = m_rect;
    child.bx = uint8_t(reader.read(5));
    child.by = uint8_t(reader.read(5));
    const uint64_t start = body + 10 + m_childOffsetBits + reader.read(m_childOffsetBits);
    const uint32_t headerBits = 2 * (uint32_t(child.bx) + child.by + 1);
    checkInside(start + headerBits);
    child.position = child.listStart = uint32_t(start);
    m_frames.push_back(child);
    m_path.push_back(0);
    m_headerBits = headerBits;
    os::BitReader childReader = typeIndexReader(*m_stream, m_treeOffset, start);
    readHeader(childReader);
    return true;
}

bool TypeIndexCursor::ascend()
{
    if (m_frames.size() <= 1)
        return false;
    m_rect = m_frames.back().parent;
    m_frames.pop_back();
    m_path.pop_back();
    const TypeIndexFrame& frame = m_frames.back();
    m_headerBits = 2 * (uint32_t(frame.bx) + frame.by + 1);
    return true;
}

void TypeIndexCursor::reset()
{
    if (m_frames.empty())
        return;
    m_frames.resize(1);
    m_path.assign(1, 0);
    first();
}

uint32_t TypeIndexCursor::commonPrefix(const uint32_t* path, uint32_t depth) const
{
    const uint32_t m = std::min<uint32_t>(depth, uint32_t(m_path.size()));
    uint32_t k = 0;
    while (k < m && m_path[k] == path[k])
        ++k;
    return k;
}

bool TypeIndexCursor::seek(const uint32_t* path, uint32_t depth)
{
    if (depth == 0) {
        reset();
        return true;
    }
    if (m_frames.empty())
        return false;
    uint32_t k = commonPrefix(path, depth);
    if (k == 0) {
        reset();
        while (m_path[0] < path[0]) {
            if (!next())
                return false;
        }
        k = 1;
    } else if (k < m_path.size() && k < depth && m_path[k] < path[k]) {
        while (m_path.size() > k + 1)
            ascend();
        while (m_path[k] < path[k]) {
            if (!next())
                return false;
        }
        ++k;
    } else {
        while (m_path.size() > k)
            ascend();
    }
    while (k < depth) {
        if (!descend())
            return false;
        while (m_path[k] < path[k]) {
            if (!next())
                return false;
        }
        ++k;
    }
    return true;
}

MapQuery* TypeIndexCursor::createQuery()
{
    if (!m_stream || (m_mode != 0 && (m_frames.empty() || !m_frames.back().leaf)))
        return nullptr;
    if (!m_source)
        m_source = os::OwnedPtr<TypeIndexSource>(
            new TypeIndexSource(m_index, m_index.source()->openStream(0, 0), m_treeOffset));
    const bool plain = m_mode == 0;
    const uint32_t body = plain ? 2 : m_frames.back().position + m_headerBits;
    const gfx::Rect rect = plain ? m_index.mapRect() : m_rect;
    TypeIndexQuery::RecordStore records;
    m_source->entryObjects(body, plain, m_record.anchor, m_filter, &m_record, records);
    auto* query = new TypeIndexQuery(rect, records, m_record.anchor, m_index.objectIdWord());
    query->start(m_record.anchor.x, m_record.anchor.y, m_record);
    return query;
}
