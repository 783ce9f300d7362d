/*
 * Serves searches and drawing for a map whose objects are points found through a spatial tree. A
 * query turns its types and name pattern into one bit per object id, then walks the tree outward
 * from an anchor, or makes every match and sorts the list by distance, or goes cell by cell
 * through the tree. Records are decoded from a layout gathered once per loop or cursor where speed
 * counts. Searches and point drawing share the first tree reader and set its window or walk before
 * reading; the background has a second reader. Nothing works until open() has succeeded.
 */
#include "map/tree/TreeMap.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/common/CharPattern.h"
#include "map/common/MapLabel.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/NameTable.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2ObjectHitList.h"
#include "os/core/FastMath.h"
#include "os/core/HeapOrder.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/text/Locale.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>

namespace {

const gfx::Rect wholePlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// Either all count bytes arrive or EOFException is thrown, so callers use the buffer without a
// check of their own.
void readTreeBlockAt(os::InputStream& stream, uint64_t offset, uint8_t* out, uint32_t count)
{
    if (!stream.seek(int64_t(offset), os::seekStart) || !os::readFully(stream, out, count))
        throw os::EOFException();
}

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: 01 02 00 00
// gives 513.
uint32_t treeLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The smallest number of whole bytes that holds any value below size: 65535 needs 2, 65536 is
// given 3. A size of 0 gives width 0, which objectOffsetFromStream takes as having no table.
uint32_t offsetWidthFor(uint32_t size)
{
    return size == 0 ? 0 : size < 256 ? 1 : size < 65536 ? 2 : size < (1u << 24) ? 3 : 4;
}

// Both edges belong to the rectangle, so one with equal minimum and maximum still holds a point
// and is not empty.
bool rectIsEmpty(const gfx::Rect& r)
{
    return r.minX > r.maxX || r.minY > r.maxY;
}

gfx::Rect clipRect(const gfx::Rect& a, const gfx::Rect& b)
{
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

void tagWithDistance(MapObjectRef& ref, const gfx::Point& anchor)
{
    setTagDistance(ref, MapMetrics::distanceMetres(ref.position, anchor));
}

bool byTagAscending(MapObjectRef* a, MapObjectRef* b)
{
    return DistanceComparator().compare(&a, &b) < 0;
}

}

// Type range sets.

bool TypeRangeSet::resize(uint32_t bits)
{
    // What was known of the old bits no longer applies. With m_directoryOf null, the next fill
    // copies the directory again even when it is given the same reader.
    m_byRanges = false;
    m_counted = false;
    m_directory.clear();
    m_directoryOf = nullptr;
    m_directoryWhole = false;
    return m_bits.resize(bits);
}

namespace {

class AnyDirectoryType : public TypeDirectoryFilter {
public:
    bool accepts(uint16_t, uint32_t) const override { return true; }
};

}

// Copies the first id and count of every type, so that later fills select ranges from memory.
// After a failed read the partial copy is dropped and false sends each fill to the stream instead.
bool TypeRangeSet::keepDirectory(TypeDirectoryReader& directory)
{
    m_directory.clear();
    const AnyDirectoryType any;
    directory.startFilter(any, 0);
    try {
        uint16_t type = 0;
        uint32_t count = 0;
        while (directory.next() && directory.current(type, count))
            m_directory.push_back({type, {directory.currentFirst(), count}});
    } catch (const os::EOFException&) {
        // A record the stream cannot give: each fill reads up to it and fails there.
        m_directory.clear();
        return false;
    }
    return true;
}

bool TypeRangeSet::selectKept(const ObjectTypeSet& types)
{
    m_scanned.clear();
    for (const DirectoryRecord& record : m_directory) {
        if (!types.contains(0, record.type))
            continue;
        // Added in 64 bits, so a first id near the top of 32 bits cannot wrap round and pass the
        // test. One range beyond the bits refuses the whole selection, and fill() then goes to the
        // stream.
        if (uint64_t(record.range.first) + record.range.count > m_bits.count())
            return false;
        m_scanned.push_back(record.range);
    }
    return true;
}

// Leaves exactly the ids of the given types set. The kept copy is tried first, then the ranges
// read from the stream, and last the plain walk that sets bits directly.
void TypeRangeSet::fill(TypeDirectoryReader& directory, const ObjectTypeSet& types)
{
    if (m_directoryOf != &directory) {
        // Set before the copy is tried, so a directory that could not be copied is not tried again
        // at every fill, only after resize() or with another reader.
        m_directoryOf = &directory;
        m_directoryWhole = keepDirectory(directory);
    }
    if (m_directoryWhole && selectKept(types)) {
        take();
        return;
    }
    directory.startTypes(types, 0);
    if (!directory.collectRanges(m_scanned, m_bits.count())) {
        // A damaged directory: the plain walk sets the ranges before the fault and throws.
        m_byRanges = false;
        m_counted = false;
        // The plain walk only adds bits, and with m_byRanges off nothing later would take out
        // those of the former selection.
        m_bits.clearAll();
        directory.startTypes(types, 0);
        directory.collect(m_bits);
        return;
    }
    take();
}

void TypeRangeSet::fillAll()
{
    // One range over all ids, so that going back to a narrower selection runs through the same
    // comparison in take().
    m_scanned.assign(1, {0, m_bits.count()});
    take();
}

void TypeRangeSet::clear()
{
    m_scanned.clear();
    take();
}

// Makes the bits match m_scanned by undoing the old ranges and setting the new ones. With a
// million bits and old ranges of 100 and 50 ids, 150 bits are cleared instead of the whole array.
void TypeRangeSet::take()
{
    // The same selection as before costs nothing and keeps the cached count. The test needs
    // m_byRanges, since bits given out by change() may no longer match m_ranges.
    if (m_byRanges && m_scanned == m_ranges)
        return;
    uint64_t held = 0;
    for (const TypeDirectoryReader::IdRange& range : m_ranges)
        held += range.count;
    // Ranges may overlap: clearing them one by one pays only while they are few bits.
    if (m_byRanges && held < m_bits.count()) {
        for (const TypeDirectoryReader::IdRange& range : m_ranges)
            m_bits.setRegion(range.first, range.count, false);
    } else {
        m_bits.clearAll();
    }
    // Set only after all old ranges are cleared, because an old range may overlap a new one and
    // would wipe part of it.
    for (const TypeDirectoryReader::IdRange& range : m_scanned)
        m_bits.setRegion(range.first, range.count, true);
    // Swapping keeps the storage of both vectors for the next fill; m_scanned now holds the former
    // ranges and is scratch.
    m_ranges.swap(m_scanned);
    m_byRanges = true;
    m_counted = false;
}

// Gives the bits out for writing and forgets the ranges and the count they came from. The flags
// drop here and not at the write, so a caller must ask again for each change made after a fill or
// a count.
BitArray& TypeRangeSet::change()
{
    m_byRanges = false;
    m_counted = false;
    return m_bits;
}

bool TypeRangeSet::holdsAll()
{
    // With a count at hand, or bits that no longer follow the ranges, the bits themselves decide;
    // otherwise the ranges answer without a pass over the array.
    if (m_counted || !m_byRanges)
        return countSet() == m_bits.count();
    // The ranges in order of their first ids, each beginning at or before the end of those
    // before it; they are few (one per type of the directory).
    m_scanned.assign(m_ranges.begin(), m_ranges.end());
    std::sort(m_scanned.begin(), m_scanned.end(),
        [](const TypeDirectoryReader::IdRange& a, const TypeDirectoryReader::IdRange& b) { return a.first < b.first; });
    // The end of the unbroken run from id 0. For 10 bits, {0,5} and {4,6} give 5 and then 10, so
    // all are held; {0,3} and {4,6} stop at 3, since id 3 is missing.
    uint64_t covered = 0;
    for (const TypeDirectoryReader::IdRange& range : m_scanned) {
        if (range.first > covered)
            break;
        covered = std::max(covered, uint64_t(range.first) + range.count);
    }
    m_scanned.clear();
    return covered >= m_bits.count();
}

// Counts once and keeps the result until the bits are changed through take(), change() or
// resize().
uint64_t TypeRangeSet::countSet()
{
    if (!m_counted) {
        m_count = m_bits.countSet();
        m_counted = true;
    }
    return m_count;
}

namespace {

// -1, 0 or 1 as distance a lies below, at or above b; equal distances and NaN give 0.
int compareDistances(float a, float b)
{
    const float d = a - b;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

}

int DistanceComparator::compare(MapObjectRef* const* a, MapObjectRef* const* b) const
{
    return compareDistances(tagDistance(**a), tagDistance(**b));
}

// Object references.

TreeObjectMaker::TreeObjectMaker(TreeMap& map, const QueryRecord& record)
    : m_map(map)
    , m_record(record)
{
    // noId marks a free slot, so the table must be filled with it before the first lookup.
    std::fill_n(m_inlineMade, inlineSlots, noId);
}

// Doubles the table of ids already made and enters the old ids anew, since an id's slot depends on
// the table size.
void TreeObjectMaker::growMade()
{
    // The old table stays alive until its ids have moved.
    std::vector<uint32_t> previousTable;
    previousTable.swap(m_grown);
    const uint32_t* const previous = m_made;
    const size_t previousSlots = m_madeSlots;
    m_grown.assign(previousSlots * 2, noId);
    m_made = m_grown.data();
    m_madeSlots = m_grown.size();
    // Three quarters of the slots may be used: 128 slots allow 96 ids.
    m_madeLimit = uint32_t(std::min<size_t>(m_madeSlots / 4 * 3, UINT32_MAX));
    // Starts again at 0 because the loop below passes each old id through markMade once more.
    m_madeCount = 0;
    // For 128 slots this is 64 - 7 = 57, and a 64-bit value shifted right by 57 lies in 0 to 127.
    // That holds only for a power of two, which doubling keeps.
    m_madeShift = uint32_t(64 - std::countr_zero(m_madeSlots));
    for (size_t i = 0; i < previousSlots; ++i)
        if (previous[i] != noId)
            markMade(previous[i]);
}

// Handles the two cases the table cannot take as it stands: the id equal to noId, which would look
// like a free slot and so has its own flag, and a table that must grow first. True means the id
// was not marked before.
bool TreeObjectMaker::markMadeRarely(uint32_t id)
{
    if (id == noId) {
        const bool fresh = !m_madeNoId;
        m_madeNoId = true;
        return fresh;
    }
    growMade();
    return markMade(id);
}

bool TreeObjectMaker::take(uint32_t id, TreeObjectRecord& out)
{
    // Builds a layout for this one record; a caller with many ids passes its own, as the nearest
    // cursor does.
    return take(id, m_map.recordLayout(), out);
}

// Forgets which ids were made, so that the same objects can be given again from a new anchor.
void TreeObjectMaker::restart(const gfx::Point& anchor)
{
    m_record.anchor = anchor;
    // Swapping with an empty vector frees the memory, which clear() would keep. m_made may point
    // into it, so it must be set back to the inline table below.
    std::vector<uint32_t>().swap(m_grown);
    std::fill_n(m_inlineMade, inlineSlots, noId);
    m_made = m_inlineMade;
    m_madeSlots = inlineSlots;
    m_madeCount = 0;
    m_madeLimit = uint32_t(inlineSlots / 4 * 3);
    m_madeShift = uint32_t(64 - std::countr_zero(inlineSlots));
    m_madeNoId = false;
}

void TreeObjectMaker::describe(MapObjectRef& ref, const TreeObjectRecord& record) const
{
    ref.locator = record.locator;
    ref.locatorB = 0;
    ref.anchor = m_record.anchor;
    ref.objectId = m_record.objectIdWord;
    // Only the low 16 bits of the limit fit here: 65537 arrives as 1.
    ref.locatorD = uint16_t(uint32_t(m_record.limit));
    ref.locatorC = record.type;
    ref.position = record.point;
}

// The caller owns the reference and must release it. Null means that the pool had none to give.
MapObjectRef* TreeObjectMaker::make(const TreeObjectRecord& record) const
{
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return nullptr;
    describe(*ref, record);
    return ref;
}

// Null either because take() refused the id or because the pool gave nothing; callers pass over
// the id in both cases.
MapObjectRef* TreeObjectMaker::make(uint32_t id)
{
    TreeObjectRecord record;
    return take(id, record) ? make(record) : nullptr;
}

// The nearest cursor.

TreeNearestCursor::TreeNearestCursor(TreeMap& map, const QueryRecord& record)
    : m_map(map)
    , m_query(record)
    , m_maker(map, record)
    , m_layout(map.recordLayout())
{
    m_started = true;
    m_record = record;
    m_anchor = record.anchor;
    // Room for the candidates a first few objects take and for the references of the first
    // few handed out, so that none regrows through its small sizes on every query.
    m_heap.reserve(initialCandidates);
    m_records.reserve(initialCandidates);
    m_dropped.reserve(initialCandidates);
    startWalk();
}

// Begins the walk at the cells nearest the anchor and notes how far the first one is. Order 0 is
// the lowest at a distance, so m_walkOrder never stands above a candidate that is just as far
// away.
void TreeNearestCursor::startWalk()
{
    m_map.readerA().startNearest(m_query.anchor, m_map.queryFilter());
    m_walkKey = m_map.readerA().currentKey();
    m_walkOrder = candidateOrder(m_map.readerA().currentDistance(), 0);
}

// Moves the same query to a new anchor. Types and pattern are not applied again: the walk uses the
// map's query filter as it stands.
bool TreeNearestCursor::start(int32_t x, int32_t y, const QueryRecord& record)
{
    MapQuery::start(x, y, record);
    // A caller may still hold the current reference, so it is kept until the cursor is destroyed
    // instead of being released now.
    if (m_nearestRef)
        m_dropped.push_back(m_nearestRef);
    m_nearestRef = nullptr;
    // The heap's keys carry indexes into m_records, so the two must be emptied together.
    m_heap.clear();
    m_records.clear();
    m_exhausted = false;
    m_query.anchor = m_anchor;
    m_maker.restart(m_anchor);
    startWalk();
    return true;
}

TreeNearestCursor::~TreeNearestCursor()
{
    // Back to the pool under one lock: those passed and the one still held, as far as the
    // list has room for it without growing.
    if (m_nearestRef) {
        // Growing the list could throw, which a destructor must not do; without spare room the
        // reference is released by itself.
        if (m_dropped.size() < m_dropped.capacity())
            m_dropped.push_back(m_nearestRef);
        else
            m_nearestRef->release();
    }
    MapObjectRefPool::instance().release(m_dropped.data(), m_dropped.size());
}

void TreeNearestCursor::rectangle(gfx::Rect& out)
{
    out = m_map.rect();
}

// Reads objects until the nearest candidate can no longer be beaten. Cells come in order of
// distance, but their objects do not: one 250 m away in a cell at 100 m must wait while a cell at
// 180 m might still hold one at 200 m. False means that nothing is left at all.
bool TreeNearestCursor::fill()
{
    SpatialTreeReader& reader = m_map.readerA();
    // The name table's width may have changed since the last fill (its languages load as
    // names are read); nothing between here and the return changes it.
    if (!m_map.recordLayoutHolds(m_layout))
        m_layout = m_map.recordLayout();
    const TreeMap::RecordLayout& layout = m_layout;
    const LatitudeCosineTable& cosines = m_map.latitudeCosines();
    while (!ready()) {
        uint32_t id = 0;
        // Once the walk has ended nothing nearer can come, so what the heap still holds may be
        // given out in order. The flag keeps later calls from asking the reader again.
        if (m_exhausted || !reader.nextObject(id, false)) {
            m_exhausted = true;
            return !m_heap.empty();
        }
        // The distance changes only with the key, from cell to cell.
        if (reader.currentKey() != m_walkKey) {
            m_walkKey = reader.currentKey();
            m_walkOrder = candidateOrder(reader.currentDistance(), 0);
        }
        // Read aside: a record that throws is not counted as taken.
        TreeObjectRecord record;
        if (!m_maker.take(id, layout, record))
            continue;
        const float distance = cosines.distanceMetres(record.point, m_query.anchor);
        // Stored before its key is made, so the record's index is the new size less 1.
        m_records.push_back(record);
        m_heap.push_back(candidateOrder(distance, uint32_t(m_records.size() - 1)));
        // With greater as the comparison the smallest key, and so the nearest object, stands at
        // the front.
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<uint64_t>());
    }
    return true;
}

// Clears m_nearestRef without releasing it, so the caller must first have moved a live reference
// to m_dropped.
void TreeNearestCursor::popNearest()
{
    // The last key walks down from the top. No two keys are equal (their orders taken
    // differ), so the heap's shape never decides which comes out first.
    const uint64_t last = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty())
        os::siftDownInHeap(m_heap.data(), m_heap.size(), 0, last, std::greater<uint64_t>());
    m_nearestRef = nullptr;
}

// Gives the nearest object without passing it; repeated calls return the same reference. The
// reference is made only now, so candidates never reached cost no pool memory.
MapObjectRef* TreeNearestCursor::current()
{
    for (;;) {
        if (!ready() && !fill())
            return nullptr;
        // The nearest stays on top until next(): nothing a fill adds comes before one ready.
        if (!m_nearestRef) {
            const uint64_t nearest = m_heap.front();
            // The low 32 bits of the key are the index of the record. Records stay in place until
            // start(), so the index holds however the heap was reordered.
            m_nearestRef = m_maker.make(m_records[uint32_t(nearest)]);
            if (m_nearestRef)
                setTagDistance(*m_nearestRef, distanceOf(nearest));
        }
        if (m_nearestRef)
            return m_nearestRef;
        // The pool has no memory: the object is left out, as one never taken.
        popNearest();
    }
}

// A call made while nothing is ready passes no object, so the first next() on a new cursor leads
// to the nearest object and not to the second.
bool TreeNearestCursor::next()
{
    if (ready()) {
        // The dropped reference stays valid for a caller that still holds it.
        if (m_nearestRef)
            m_dropped.push_back(m_nearestRef);
        popNearest();
    }
    return current() != nullptr;
}

// Reference lists.

RefListCursor::RefListCursor(const gfx::Point& anchor)
    : m_listAnchor(anchor)
{
    m_anchor = anchor;
    m_started = true;
}

RefListCursor::~RefListCursor()
{
    // The list owns every appended reference, so a pointer got from current() must not be used
    // after the cursor is gone.
    for (MapObjectRef* ref : m_refs)
        ref->release();
}

void RefListCursor::rectangle(gfx::Rect& out)
{
    out.setEmpty();
    for (size_t i = 0; i < m_refs.size(); ++i) {
        const gfx::Point& p = m_refs[i]->position;
        // The first point replaces the empty rectangle outright, so the values that stand for
        // empty never enter the minimum and maximum.
        if (i == 0) {
            out = {p.x, p.y, p.x, p.y};
            continue;
        }
        out = {std::min(out.minX, p.x), std::min(out.minY, p.y), std::max(out.maxX, p.x), std::max(out.maxY, p.y)};
    }
}

// Takes over ownership of the reference. Sorting waits until the list is next read or sort() is
// called, so many appends cost one sort.
void RefListCursor::append(MapObjectRef* ref)
{
    m_refs.push_back(ref);
    m_sorted = false;
}

void RefListCursor::sort()
{
    for (MapObjectRef* ref : m_refs)
        tagWithDistance(*ref, m_listAnchor);
    // Stable, so objects at equal distance stay in the order they were appended, which is by
    // rising id for the lists built here.
    std::stable_sort(m_refs.begin(), m_refs.end(), byTagAscending);
    m_sorted = true;
    // The order may have changed, so reading begins again at the nearest.
    m_index = 0;
}

// Keeps the same objects and only measures and orders them anew from the new anchor; the record's
// filters are not applied to the list.
bool RefListCursor::start(int32_t x, int32_t y, const QueryRecord& record)
{
    MapQuery::start(x, y, record);
    m_listAnchor = m_anchor;
    for (MapObjectRef* ref : m_refs)
        ref->anchor = m_anchor;
    sort();
    return true;
}

MapObjectRef* RefListCursor::current()
{
    if (!m_sorted)
        sort();
    return m_index < m_refs.size() ? m_refs[m_index] : nullptr;
}

bool RefListCursor::next()
{
    if (!m_sorted)
        sort();
    // The index stops at the size of the list, so calls past the end go on returning false.
    if (m_index < m_refs.size())
        ++m_index;
    return current() != nullptr;
}

// Cell cursor and cell queries.

TreeQueryState::TreeQueryState(TreeMap& owner, const QueryRecord& query)
    : map(owner)
    , cellSet(owner.readerA().objectCount())
    , record(query)
{
}

// The parameter is empty once moved, so the anchor is read through m_search, which must therefore
// stay declared before m_list.
TreeCellQuery::TreeCellQuery(std::shared_ptr<TreeQueryState> search, const gfx::Rect& rect)
    : TreeMapQuery(rect)
    , m_search(std::move(search))
    , m_list(m_search->record.anchor)
{
    m_record = m_search->record;
    m_anchor = m_search->record.anchor;
}

void TreeCellQuery::fill()
{
    // Set before any reading, so a record that throws does not make the next call fill again and
    // append the same objects twice.
    m_filled = true;
    TreeMap& map = m_search->map;
    SpatialTreeReader& reader = map.readerA();
    reader.restart();
    reader.setWindow(m_rect, reader.finestLevel(), nullptr);
    m_search->cellSet.clearAll();
    reader.collectAll(m_search->cellSet);
    // The window is read without a filter; this leaves the ids that also match the query. The
    // shared cell set is needed only until the list is built, so the next cell's query may
    // overwrite it.
    m_search->cellSet.andWith(map.querySet());
    // Each query makes its own references: a cell visited again after ascend gives its
    // objects again. The window also takes the cells that touch it; of those only the
    // objects inside the cell count, an edge belonging to the higher cell as in the tree.
    TreeObjectMaker maker(map, m_search->record);
    uint32_t id = 0;
    for (uint32_t from = 0; m_search->cellSet.nextSetBit(from, id); from = id + 1) {
        if (MapObjectRef* ref = maker.make(id)) {
            const gfx::Point& p = ref->position;
            // The upper edges are left out: a point at x = 10 belongs to the cell 10..20 and not
            // to 0..10, so no object shows up in two neighbouring cells.
            if (p.x >= m_rect.minX && p.x < m_rect.maxX && p.y >= m_rect.minY && p.y < m_rect.maxY)
                m_list.append(ref);
            else
                ref->release();
        }
        // After the highest id, id + 1 would wrap to 0 and the loop would start over.
        if (id == UINT32_MAX)
            break;
    }
    m_list.sort();
}

MapObjectRef* TreeCellQuery::current()
{
    if (!m_filled)
        fill();
    return m_list.current();
}

bool TreeCellQuery::next()
{
    // The first next() stands on the nearest object without skipping it, as in the nearest cursor.
    if (!m_filled) {
        fill();
        return m_list.current() != nullptr;
    }
    return m_list.next();
}

TreeCellCursor::TreeCellCursor(std::shared_ptr<TreeQueryState> search)
    : m_search(std::move(search))
{
}

// Lists the cells of one level that the window takes, moving the map's first reader to do so.
std::vector<gfx::Rect> TreeCellCursor::cellsAt(uint32_t level, const gfx::Rect& window)
{
    SpatialTreeReader& reader = m_search->map.readerA();
    reader.restart();
    reader.setWindow(window, level, nullptr);
    std::vector<gfx::Rect> cells;
    while (reader.nextCell())
        if (reader.currentLevel() == level || level > reader.finestLevel())
            cells.push_back(reader.currentRect());
    return cells;
}

// m_parents and m_indexes are stacks of equal height. Their first entry, the whole plane with
// index 0, stands for the level above the top and is never popped.
void TreeCellCursor::reset()
{
    m_level = SpatialTreeReader::topLevel;
    m_parents = {wholePlane};
    m_indexes = {0};
    m_index = 0;
    m_cells = cellsAt(m_level, wholePlane);
}

// At the last cell it returns false and stays there, so the cursor still has a current cell.
bool TreeCellCursor::next()
{
    if (m_index + 1 < m_cells.size()) {
        ++m_index;
        return true;
    }
    return false;
}

bool TreeCellCursor::first()
{
    m_index = 0;
    return hasCurrent();
}

gfx::Rect TreeCellCursor::cellRect() const
{
    return hasCurrent() ? m_cells[m_index] : gfx::Rect{};
}

// Goes three levels finer into the current cell. With a finest level of 8, level 5 can descend to
// 8 but level 6 cannot.
bool TreeCellCursor::descend()
{
    if (m_level + 3 > m_search->map.readerA().finestLevel() || !hasCurrent())
        return false;
    const gfx::Rect cell = m_cells[m_index];
    std::vector<gfx::Rect> cells = cellsAt(m_level + 3, cell);
    // Nothing has been changed up to here, so a false return leaves the cursor on the cell it had.
    if (cells.empty())
        return false;
    m_parents.push_back(cell);
    m_indexes.push_back(m_index);
    m_level += 3;
    m_cells = std::move(cells);
    m_index = 0;
    return true;
}

bool TreeCellCursor::ascend()
{
    if (m_indexes.size() < 2 || m_level < SpatialTreeReader::topLevel + 3)
        return false;
    m_index = m_indexes.back();
    m_indexes.pop_back();
    // Popped before the cells are listed, so that back() is the cell that encloses the coarser
    // level, or the whole plane at the top.
    m_parents.pop_back();
    m_level -= 3;
    m_cells = cellsAt(m_level, m_parents.back());
    // Keeps the index inside the new list; it falls back to the first cell.
    if (m_index >= m_cells.size())
        m_index = 0;
    return !m_cells.empty();
}

// Follows a path of cell numbers, one per depth: {2, 1} takes the third top cell, descends, and
// takes the second cell there. When a step fails the cursor stays where it got to.
bool TreeCellCursor::seek(const uint32_t* path, uint32_t depth)
{
    reset();
    for (uint32_t i = 0; i < depth; ++i) {
        for (uint32_t step = 0; step < path[i]; ++step)
            if (!next())
                return false;
        if (i + 1 < depth && !descend())
            return false;
    }
    return hasCurrent();
}

// The caller owns the query. It shares the search state and so may outlive this cursor, but not
// the map that the state refers to.
MapQuery* TreeCellCursor::createQuery()
{
    if (!hasCurrent())
        return nullptr;
    return new (std::nothrow) TreeCellQuery(m_search, m_cells[m_index]);
}

// The map.

TreeMap::TreeMap(const MapLocation& location)
    : Qm2MapV18(location)
    , Qm2MapV18Tiled(location)
{
}

TreeMap::~TreeMap() = default;

void TreeMap::loadLevelTable(uint32_t tableOffset, uint32_t levelCount)
{
    os::Vector<uint8_t> records;
    // Clears the old levels first, so an early return or an exception leaves none behind.
    setGridLevels(records);
    if (!stream())
        return;
    os::InputStream& in = *stream();
    // A count the file cannot hold is refused before anything is allocated.
    if (uint64_t(levelCount) * 10 > in.size() || !records.resize(levelCount * 10))
        throw MapFormatException();
    std::fill(records.begin(), records.end(), uint8_t(0));
    readTreeBlockAt(in, tableOffset, m_treeBlock, sizeof m_treeBlock);
    // Without an entry 0 there is nowhere to keep the thresholds.
    if (levelCount == 0)
        return;
    // Only entry 0 carries anything: its last two bytes, 8 and 9 of 10, take the thresholds, while
    // the other entries stay zero.
    records[8] = m_treeBlock[20];
    records[9] = m_treeBlock[21];
    setGridLevels(records);
}

bool TreeMap::open(uint32_t sectionMask)
{
    if (!Qm2MapV18Tiled::open(sectionMask))
        return false;
    if (!source() || !stream())
        return false;
    // The readers over the stream go before it does.
    m_recordReader.reset();
    m_fileFields.reset();
    // A stream of the map's own, so that reading records does not move the position of stream().
    m_ownStream.reset(source()->openStream(0, 0));
    if (!m_ownStream)
        return false;
    m_recordReader.emplace(*m_ownStream, 0, 0);
    m_ownSize = m_ownStream->size();
    m_fileFields.emplace(*m_ownStream);
    // m_fileFields exists only while the file's bytes are in memory; the code elsewhere takes its
    // absence as the sign to read through the stream.
    if (!m_fileFields->inMemory())
        m_fileFields.reset();
    uint8_t bounds[20];
    // Uses the tree block that loadLevelTable read, so that must have run before. The 20 bytes are
    // the origin, the extent in x and y, and the size of the records.
    readTreeBlockAt(*stream(), treeLe32(m_treeBlock + 4), bounds, sizeof bounds);
    m_originX = int32_t(treeLe32(bounds));
    m_originY = int32_t(treeLe32(bounds + 4));
    m_extentX = treeLe32(bounds + 8);
    m_extentY = treeLe32(bounds + 12);
    m_recordsSize = treeLe32(bounds + 16);
    m_xBits = os::highestBit(m_extentX);
    m_yBits = os::highestBit(m_extentY);
    m_offsetWidth = offsetWidthFor(m_recordsSize);
    // Summed in 64 bits, since an unsigned extent added to a negative origin would not fit the
    // 32-bit types on the way.
    m_bounds = {m_originX, m_originY, int32_t(int64_t(m_originX) + m_extentX),
        int32_t(int64_t(m_originY) + m_extentY)};

    const uint64_t treeAt = header().quadtreeOffset;
    if (treeAt >= stream()->size())
        throw MapFormatException();
    // Two readers over one tree, so that walking the background cells does not disturb the window
    // of a search.
    m_readerA.open(*source(), treeAt);
    m_readerB.open(*source(), treeAt);
    // Points are shifted by 31 - finest.
    if (m_readerA.finestLevel() > 31)
        throw MapFormatException();
    // The background window is set once, here; the drawing methods walk it again and again through
    // reuseVisited().
    m_readerB.setWindow(wholePlane, 10, nullptr);

    const uint32_t extra = header().extraTablesOffset;
    if (extra == 0)
        throw MapFormatException();
    uint8_t block[32];
    readTreeBlockAt(*stream(), extra, block, sizeof block);
    // Both table offsets count from the start of this block: a block at 1000 and an offset of 32
    // give 1032.
    m_types.open(*source(), uint64_t(extra) + treeLe32(block + 12));
    m_names.open(*source(), uint64_t(extra) + treeLe32(block + 24), CharPattern());

    // Ids index these sets directly, so they can be sized only once the tree is open and has given
    // its object count.
    const uint32_t n = m_readerA.objectCount();
    if (!m_nearSet.resize(n) || !m_querySet.resize(n) || !m_nameSet.resize(n))
        return false;
    return true;
}

// Looks up entry id in a table of m_offsetWidth bytes each: with width 3, id 5 begins 15 bytes
// into the table. An entry wholly past the end of the file gives 0.
uint64_t TreeMap::objectOffsetFromStream(uint32_t id)
{
    if (!m_ownStream || m_offsetWidth == 0)
        return 0;
    const uint64_t at = uint64_t(header().objectOffsetTable) + uint64_t(id) * m_offsetWidth;
    const uint64_t size = m_ownSize;
    if (at >= size)
        return 0;
    // A short entry at the end of the file keeps the bytes it has (those beyond read as 0).
    if (m_fileFields)
        return m_fileFields->read(at * 8, m_offsetWidth * 8);
    // Zeroed first, so the bytes an entry does not have count as 0 in the value below.
    uint8_t bytes[4] = {};
    readTreeBlockAt(*m_ownStream, at, bytes, uint32_t(std::min<uint64_t>(m_offsetWidth, size - at)));
    return treeLe32(bytes);
}

gfx::Point& TreeMap::decodePoint(gfx::Point& out, os::BitReader& bits) const
{
    // Read in two statements, because C++ does not fix the order in which a call's arguments are
    // evaluated and x must leave the stream before y.
    const uint32_t dx = bits.read(m_xBits);
    const uint32_t dy = bits.read(m_yBits);
    return placePoint(out, dx, dy);
}

// Offsets count in cells of the finest level and are scaled to full map units. With origin 100,
// offset 5 and finest level 20 the shift is 11, so 105 becomes 215040.
inline gfx::Point& TreeMap::placePoint(gfx::Point& out, uint32_t dx, uint32_t dy) const
{
    const uint32_t level = m_readerA.finestLevel();
    const int64_t x = int64_t(m_originX) + int64_t(dx);
    const int64_t y = int64_t(m_originY) + int64_t(dy);
    // 31 - level would wrap to a huge shift here; the point becomes (0, 0) instead.
    if (level > 31) {
        out = {0, 0};
        return out;
    }
    const uint32_t shift = 31 - level;
    // Shifted as unsigned and then cut to 32 bits, so a negative coordinate keeps its sign bits.
    out = {int32_t(uint32_t(uint64_t(x) << shift)), int32_t(uint32_t(uint64_t(y) << shift))};
    return out;
}

// Gathers all that decoding a record needs, so that a loop need not ask the map for each one. It
// holds the name reference width of this moment; whoever keeps a layout must check it with
// recordLayoutHolds, as the nearest cursor does.
TreeMap::RecordLayout TreeMap::recordLayout()
{
    RecordLayout layout;
    layout.idWidth = names().idWidth();
    layout.pointTable = &table(familyTable(familyPoint));
    // A name reference wider than 33 bits (or of width 0) is consumed whole by the record
    // reader: only that reader steps over it as the record is laid out.
    layout.inMemory = m_fileFields && layout.idWidth != 0 && layout.idWidth <= 33 && m_readerA.finestLevel() <= 31;
    if (layout.inMemory) {
        layout.bytes = m_fileFields->bytes();
        layout.windowEnd = m_fileFields->windowEnd();
        layout.pointShift = 31 - m_readerA.finestLevel();
        layout.xBits = m_xBits;
        layout.pointBits = m_xBits + m_yBits;
        // The 1 is 64 bits wide, so a field of 32 bits still gets a full mask.
        layout.xMask = (uint64_t(1) << m_xBits) - 1;
        layout.yMask = (uint64_t(1) << m_yBits) - 1;
        layout.originX = m_originX;
        layout.originY = m_originY;
        // Without entries every offset is 0: read by objectOffset, none where they lie.
        if (m_offsetWidth != 0) {
            layout.offsetsEnd = layout.windowEnd;
            layout.offsetTable = header().objectOffsetTable;
            layout.offsetWidth = m_offsetWidth;
            layout.offsetMask = (uint64_t(1) << (8 * m_offsetWidth)) - 1;
            layout.objectBase = objectBase();
        }
    }
    layout.fileBytes = m_fileFields ? m_fileFields->bytes() : nullptr;
    // The record reader takes 32-bit byte positions, so records end at 4 GiB even in a larger
    // file. Without a reader the end is 0 and every position is refused.
    layout.end = m_recordReader ? std::min<uint64_t>(m_ownSize, uint64_t(UINT32_MAX) + 1) : 0;
    if (layout.inMemory)
        layout.headEnd = std::min(layout.end, layout.windowEnd);
    return layout;
}

// Flattened: the bit reads of the coded type are inline here, where the compiler would
// otherwise leave them as calls.
[[gnu::flatten]] void TreeMap::readTreeRecord(uint64_t position, int32_t& nameRef, uint16_t& type, gfx::Point& point)
{
    // Builds the layout for this single record; loops over many records build it once and pass it
    // in.
    readTreeRecord(recordLayout(), position, nameRef, type, point);
}

// The general way for records that are not in memory or lie among the last bytes of the file. A
// position past the end throws and is never read.
void TreeMap::readTreeRecordAtEnd(const RecordLayout& layout, uint64_t position, int32_t& nameRef, uint16_t& type,
    gfx::Point& point)
{
    if (position >= layout.end)
        throw os::EOFException();
    if (!layout.inMemory) {
        readTreeRecordThroughReader(layout, position, nameRef, type, point);
        return;
    }
    // In memory among the file's last bytes: the name reference field by field, the coded
    // type through the record reader.
    BitFieldReader& fields = *m_fileFields;
    const uint32_t idWidth = layout.idWidth;
    const uint64_t at = position * 8;
    // A record without a name has a single 0 bit in its place, so the type begins one bit further
    // on and the reference is -1.
    uint32_t nameBits = 1;
    nameRef = -1;
    if (idWidth <= 32) {
        const uint32_t field = fields.read(at, idWidth);
        // The lowest bit tells that a name follows. With a width of 17, the field 43 is odd, so
        // the reference is 21 and all 17 bits are used up.
        if (field & 1) {
            nameRef = int32_t(field >> 1);
            nameBits = idWidth;
        }
    } else if (fields.read(at, 1) != 0) {
        // Reached only with a width of 33, the most a layout in memory allows: flag and reference
        // are read apart because together they exceed 32 bits.
        nameRef = int32_t(fields.read(at + 1, idWidth - 1));
        nameBits = idWidth;
    }
    placeRecordPoint(layout, readTypeThroughReader(layout, position, nameBits, type), point);
}

// Name, type and point must be read in this order, since each begins where the one before it ended
// and their lengths vary.
void TreeMap::readTreeRecordThroughReader(const RecordLayout& layout, uint64_t position, int32_t& nameRef,
    uint16_t& type, gfx::Point& point)
{
    os::BitReader& reader = *m_recordReader;
    uint8_t roadClass = 0;
    // The cut to 32 bits loses nothing: readTreeRecordAtEnd has refused positions at or past
    // layout.end, which is at most 4 GiB.
    reader.moveTo(uint32_t(position), 0);
    nameRef = readNameRef(reader, layout.idWidth);
    type = readObjectType(*this, reader, familyPoint, roadClass);
    decodePoint(point, reader);
}

// Returns the bit position after the type, where the point begins; a coded type has no fixed
// length, so only the reader knows it.
uint64_t TreeMap::readTypeThroughReader(const RecordLayout& layout, uint64_t position, uint32_t nameBits,
    uint16_t& type)
{
    os::BitReader& reader = *m_recordReader;
    reader.moveTo(uint32_t(position), nameBits);
    type = uint16_t(layout.pointTable->decode(reader));
    return reader.bitPosition();
}

// All records form one block, so each position gets the same answer: the map's bounds as its cell
// and the end of the records as the block's end.
bool TreeMap::locateRecord(uint64_t, uint32_t& kind, uint32_t& level, gfx::Rect& cell, uint64_t& blockEnd)
{
    kind = 0;
    level = 0;
    cell = m_bounds;
    blockEnd = uint64_t(objectBase()) + m_recordsSize;
    return m_readerA.isOpen();
}

ObjectIterator* TreeMap::createObjectIterator(uint32_t, const gfx::Rect&)
{
    return nullptr;
}

SearchResultList* TreeMap::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&)
{
    return nullptr;
}

void TreeMap::drawDetails(MapPainter&, OnlineDataLayer*) {}

ObjectHitList* TreeMap::findObjectsNear(uint8_t, bool, int32_t x, int32_t y, float radiusMetres,
    const ObjectTypeSet& types, const char16_t*, Progress*)
{
    if (!m_readerA.isOpen())
        return nullptr;
    // Objects are tested against this rectangle only, not by their distance.
    const gfx::Rect area = MapMetrics::rectAroundPoint({x, y}, radiusMetres);
    m_nearSet.fill(m_types, types);
    m_readerA.setWindow(area, m_readerA.finestLevel(), m_nearSet.asFilter());
    std::vector<ObjectHit> hits;
    // Room for as many as last time and a quarter more: squares of one size near each other
    // hold about as many.
    hits.reserve(m_lastHitCount + m_lastHitCount / 4);
    const RecordLayout layout = recordLayout();
    uint32_t ids[256];
    while (const uint32_t count = m_readerA.nextObjects(ids, 256)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t position = treeRecordPosition(layout, ids[i]);
            int32_t nameRef = 0;
            uint16_t type = 0;
            gfx::Point point;
            readTreeRecord(layout, position, nameRef, type, point);
            // The tree gives whole cells, which may reach beyond the area, so each point is tested
            // itself; points on the edges count.
            if (point.x >= area.minX && point.x <= area.maxX && point.y >= area.minY && point.y <= area.maxY)
                hits.push_back({uint32_t(position), 0});
        }
    }
    m_lastHitCount = hits.size();
    // Null stands for no hits as well as for a map that is not open.
    if (hits.empty())
        return nullptr;
    auto* list = new (std::nothrow) Qm2ObjectHitList(*this, std::move(hits), {});
    if (list)
        list->setReferencePoint({x, y});
    return list;
}

// Leaves in m_querySet the ids that match both types and name. It must run before a cursor is
// made, since the cursors read that set from the map.
void TreeMap::prepareQuery(const QueryRecord& record)
{
    if (record.types)
        m_querySet.fill(m_types, *record.types);
    else
        m_querySet.clear();
    const CharPattern* pattern = record.namePattern;
    if (pattern && !pattern->isEmpty()) {
        m_nameSet.clearAll();
        m_names.setPattern(*pattern);
        m_names.collectAll(m_nameSet);
        // Taken through change(), so that the next fill knows the bits no longer equal the type
        // ranges.
        m_querySet.change().andWith(m_nameSet);
        // Following letters are gathered only for patterns of three characters or more, and only
        // from names of objects that also match the types.
        if (pattern->length() > 2 && record.fragmentCollector)
            m_names.nextLetters(*record.fragmentCollector, &m_querySet.bits());
    }
}

// True once the matches exceed five times the square root of the object count. Of 10000 objects,
// 500 matches give exactly 0.04 and are listed, while 501 take the nearest walk, which need not
// read every match before the first answer.
bool TreeMap::prefersNearestCursor(uint64_t count, uint64_t matches)
{
    // Avoids a division by zero; a query without matches gets an empty list.
    if (matches == 0)
        return false;
    return double(count) / (double(matches) * double(matches)) < 0.04;
}

MapQuery* TreeMap::createQuery(const QueryRecord& record)
{
    if (!m_readerA.isOpen())
        return nullptr;
    prepareQuery(record);
    const uint64_t n = m_querySet.countSet();
    if (prefersNearestCursor(m_readerA.objectCount(), n))
        return new (std::nothrow) TreeNearestCursor(*this, record);
    // Owned until returned: a damaged record throws out of make().
    std::unique_ptr<TreeListCursor> list(new (std::nothrow) TreeListCursor(record.anchor));
    if (!list)
        return nullptr;
    TreeObjectMaker maker(*this, record);
    uint32_t id = 0;
    for (uint32_t from = 0; m_querySet.bits().nextSetBit(from, id); from = id + 1) {
        if (MapObjectRef* ref = maker.make(id))
            list->append(ref);
        if (id == UINT32_MAX)
            break;
    }
    list->sort();
    return list.release();
}

IndexCursor* TreeMap::createIndexCursor(const QueryRecord& record, uint32_t, bool)
{
    if (!m_readerA.isOpen())
        return nullptr;
    // The cell queries read the map's query set when they first fill, so the set made here must
    // still stand at that time.
    prepareQuery(record);
    auto search = std::make_shared<TreeQueryState>(*this, record);
    auto* cursor = new (std::nothrow) TreeCellCursor(search);
    if (cursor)
        cursor->reset();
    return cursor;
}

bool TreeMap::drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    if (!m_readerB.isOpen())
        return false;
    while (m_readerB.nextCell()) {
        const gfx::Rect& r = m_readerB.currentRect();
        const gfx::Point corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
        painter.fillAreaPolygon(raster, corners, 4, colour, 0);
    }
    // Lets the next call walk the same cells again without setting the window anew.
    m_readerB.reuseVisited();
    return false;
}

void TreeMap::backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons)
{
    // Set before the test for an open reader, so the caller gets valid bounds even when no polygon
    // is added.
    bounds = clipRect(rect(), painter.visibleRect());
    if (!m_readerB.isOpen())
        return;
    while (m_readerB.nextCell()) {
        // Cells are cut to the visible part, and those wholly outside are dropped below.
        const gfx::Rect r = clipRect(m_readerB.currentRect(), painter.visibleRect());
        if (rectIsEmpty(r))
            continue;
        PointBuffer polygon;
        for (const gfx::Point& p : {gfx::Point{r.minX, r.minY}, gfx::Point{r.maxX, r.minY},
                 gfx::Point{r.maxX, r.maxY}, gfx::Point{r.minX, r.maxY}})
            polygon.push_back(p);
        polygons.push_back(std::move(polygon));
    }
    m_readerB.reuseVisited();
}

// Point drawing.

void TreeMap::drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t)
{
    drawTreeMapPoints(painter);
}

// Draws the points of pass 0 only. At a scale below the threshold each cell shows a single object,
// otherwise every object is drawn.
void TreeMap::drawTreeMapPoints(MapPainter& painter)
{
    if (painter.pass() != 0 || !m_readerA.isOpen() || !gfx::Rect::intersectsInclusive(rect(), painter.visibleRect()))
        return;
    const MapPainterView* view = painter.view();
    // Without a view, labels count as wanted and the scale is 0.
    const bool labels = !view || !view->isCoarseLevel(view->levelIndex());
    const uint32_t scale = view ? (view->scaleValue() & 0xFF) : 0;
    const bool all = scale >= m_treeBlock[21];
    const int32_t half = view ? view->pixelsToMapUnits(int32_t(painter.settings().iconSize / 2)) : 0;

    if (painter.settings().typeFilter)
        m_nearSet.fill(m_types, *painter.settings().typeFilter);
    else
        m_nearSet.fillAll();
    uint32_t id = 0;
    // Without a matching object the tree is not touched.
    if (!m_nearSet.bits().nextSetBit(0, id))
        return;
    // A smaller scale stops at coarser cells, and with one object per cell this thins the points
    // out; the level cannot go below the finest of the tree.
    m_readerA.setWindow(painter.visibleRect(), std::min<uint32_t>(scale, m_readerA.finestLevel()), &m_nearSet.bits());
    if (!m_readerA.nextObject(id, false))
        return;
    const bool globe = view && view->tilt() == MapPainterView::topDownTilt && !painter.isPlainTopDown();
    for (bool haveId = true; haveId;) {
        const uint64_t position = treeRecordPosition(id);
        uint32_t following = 0;
        // Looks for one more object in the same cell. A miss does not end the walk, which goes on
        // to the next cell below.
        const bool more = m_readerA.nextObject(following, true);
        int32_t nameRef = 0;
        uint16_t type = 0;
        gfx::Point point;
        readTreeRecord(position, nameRef, type, point);
        if (!all)
            m_readerA.skipCell();
        // The walk moves on before any test below can skip this object, so a skipped one is never
        // met again.
        if (!more || !all)
            haveId = m_readerA.nextObject(id, false);
        else
            id = following;

        if (globe && !painter.isPointVisible(point))
            continue;
        gfx::Rect box{point.x, point.y, point.x, point.y};
        // The icon's half size in map units is added on each side, so a point just outside the
        // view is still drawn when its icon reaches in.
        box.inflate(half, half);
        if (!painter.isRectVisible(box) || !painter.hasPointStyle(type))
            continue;
        char16_t label[64] = {};
        if (painter.settings().noLabels == 0) {
            char16_t name[64];
            uint32_t length = 64;
            // An object whose name cannot be read is left out entirely, icon included. With labels
            // off the name is not asked for and the point is drawn with an empty label.
            if (!nameCharsAt(uint32_t(nameRef), name, length, language()))
                continue;
            LabelSpan span;
            decodeMapLabel(0, type, labelOption(), labels ? 1 : 0, name, 64, label, 64, span, UnitSettings());
        }
        // The last argument is 1 when this point stands for a cell that holds further objects
        // which are not drawn.
        painter.addPoint(type, point, label, nullptr, uint32_t(nameRef), this, (!all && more) ? 1 : 0);
    }
}
