/*
 * Resolves map objects' descriptions and details lazily and recycles the references that carry
 * them. A reference leaves the pool's free list, and info() or item() passes it to
 * Map::resolveObject unless the result is already stored. Releasing it drops its item and puts it
 * back on the list. The pool's mutex guards the lists and counters, but info(), item() and the
 * setters work on a reference without taking it. While the pool lives, blocks are deleted only
 * when no reference is out.
 */
#include "map/layered/MapObjectRef.h"

#include "map/FoundObject.h"
#include "map/Map.h"

#include <algorithm>
#include <new>

TaggedObject::~TaggedObject() = default;

MapObjectItem::~MapObjectItem() = default;

namespace {

// The item of a reference that resolved to nothing.
class EmptyItem final : public MapObjectItem {
public:
    const ObjectTextList* detailTexts() const override { return nullptr; }
    const MapObjectPointList* points() const override { return nullptr; }
    const MapObjectPointList* labelledPoints() const override { return nullptr; }
};

}  // namespace

// Built on first use and shared by all callers, so a missing item needs no null check and must not
// be deleted.
const MapObjectItem& MapObjectItem::none()
{
    static const EmptyItem item;
    return item;
}

namespace {

const FoundObject& emptyFoundObject()
{
    static const FoundObject record;
    return record;
}

}

// Runs only through the pool's delete[] of a whole block, so a description kept across reuses is
// freed here.
MapObjectRef::~MapObjectRef()
{
    delete m_info;
    delete m_item;
}

// The allocation from an earlier use is overwritten rather than replaced. A record with locator 0
// counts as resolved at once, so info() returns it without asking the map set.
void MapObjectRef::setInfo(const FoundObject& record)
{
    if (!m_info)
        m_info = new FoundObject(record);
    else
        *m_info = record;
    m_filled = true;
    m_resolved = record.locator == 0;
}

const FoundObject& MapObjectRef::info(Map* maps)
{
    if (m_resolved)
        return *m_info;
    if (maps)
        maps->resolveObject(*this);
    // m_resolved stays false here, so a later call asks the map set again.
    if (!m_filled)
        return emptyFoundObject();
    // The reference's own id replaces whatever id the stored record carried.
    m_info->objectId = objectId;
    m_resolved = true;
    return *m_info;
}

const MapObjectItem& MapObjectRef::item(Map* maps)
{
    if (m_item)
        return *m_item;
    // The wider mask stays set until release. Clearing m_resolved is needed because info() would
    // otherwise return early for a reference whose description is already known, and the item
    // would never be requested.
    detailMask = itemDetailMask;
    m_resolved = false;
    info(maps);
    return m_item ? *m_item : MapObjectItem::none();
}

void MapObjectRef::setItem(MapObjectItem* item)
{
    // Without this check, setting the current item again would delete it and keep a dangling
    // pointer.
    if (item == m_item)
        return;
    delete m_item;
    m_item = item;
}

void MapObjectRef::release()
{
    MapObjectRefPool::instance().release(*this);
}

inline MapObjectRef* MapObjectRefPool::acquireLocked()
{
    if (m_free.empty())
        return acquireFromNewBlock();
    MapObjectRef* ref = m_free.back();
    m_free.popBack();
    ref->m_free = false;
    ++m_outstanding;
    return ref;
}

// Of 1,024 new references, 1,023 go on the free list and the last is returned directly, its m_free
// still false. Later calls pop from the back, so block[1023] is followed by block[1022], then
// block[1021].
MapObjectRef* MapObjectRefPool::acquireFromNewBlock()
{
    // Room first for the block's pointer and for every reference coming back, so that
    // nothing leaks and release never allocates.
    if (!m_blocks.reserve(m_blocks.size() + 1) || !m_free.reserve((m_blocks.size() + 1) * blockSize))
        throw std::bad_alloc();
    MapObjectRef* block = new MapObjectRef[blockSize];
    m_blocks.push_back(block);
    for (uint32_t i = 0; i + 1 < blockSize; ++i) {
        block[i].m_free = true;
        m_free.push_back(&block[i]);
    }
    ++m_outstanding;
    return &block[blockSize - 1];
}

MapObjectRefPool::~MapObjectRefPool()
{
    freeBlocks();
}

MapObjectRef* MapObjectRefPool::acquire()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return acquireLocked();
}

template <typename Refs>
void MapObjectRefPool::acquireInto(uint32_t count, Refs& out)
{
    // Room first, so that the references taken below all reach the caller.
    out.reserve(out.size() + count);
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t had = out.size();
    // From the free list's end, in the order single acquisitions take them.
    if (count <= m_free.size()) {
        // With 1,023 free and count 32, this takes entries 1022 down to 991, and the resize below
        // leaves 991.
        MapObjectRef* const* from = m_free.end();
        for (uint32_t i = 0; i < count; ++i) {
            MapObjectRef* ref = *--from;
            ref->m_free = false;
            out.push_back(ref);
        }
        m_free.resize(m_free.size() - count);
        m_outstanding += count;
        return;
    }
    // The request may use up the list and span blocks: 2,000 wanted with 1,023 free takes those,
    // then one new block supplies 977 and leaves 47 free.
    try {
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(acquireLocked());
    } catch (...) {
        // Entries before `had` were the caller's already and stay untouched. The new ones must be
        // released before the resize drops their pointers.
        for (size_t i = had; i < out.size(); ++i)
            releaseLocked(*out[i]);
        out.resize(had);
        freeIfCleared();
        throw;
    }
}

void MapObjectRefPool::acquire(uint32_t count, std::vector<MapObjectRef*>& out)
{
    acquireInto(count, out);
}

void MapObjectRefPool::acquire(uint32_t count, std::pmr::vector<MapObjectRef*>& out)
{
    acquireInto(count, out);
}

void MapObjectRefPool::release(MapObjectRef& ref)
{
    std::lock_guard<std::mutex> guard(m_lock);
    releaseLocked(ref);
    freeIfCleared();
}

void MapObjectRefPool::release(MapObjectRef* const* refs, size_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < count; ++i)
        releaseLocked(*refs[i]);
    // Only after the last: the blocks hold the references still to come.
    freeIfCleared();
}

// The caller must hold m_lock. m_info stays allocated for setInfo to reuse, and m_filled marks its
// contents as stale. Position, objectId and the locator fields keep their old values until the
// next holder sets them.
void MapObjectRefPool::releaseLocked(MapObjectRef& ref)
{
    // A second release would hand the same reference to two holders.
    if (ref.m_free)
        return;
    delete ref.m_item;
    ref.m_item = nullptr;
    ref.detailMask = MapObjectRef::defaultDetailMask;
    ref.m_resolved = false;
    ref.m_filled = false;
    // The list holds room for every reference of the blocks, so this cannot fail.
    m_free.push_back(&ref);
    ref.m_free = true;
    --m_outstanding;
}

void MapObjectRefPool::freeIfCleared()
{
    if (m_clearPending && m_outstanding == 0)
        freeBlocks();
}

bool MapObjectRefPool::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_outstanding > 0) {
        m_clearPending = true;
        return false;
    }
    freeBlocks();
    return true;
}

// Each caller but the destructor holds m_lock. m_free points into the deleted blocks, so it has to
// be emptied along with m_blocks. The user count is left alone.
void MapObjectRefPool::freeBlocks()
{
    for (MapObjectRef* block : m_blocks)
        delete[] block;
    m_blocks = os::Vector<MapObjectRef*>();
    m_free = os::Vector<MapObjectRef*>();
    m_outstanding = 0;
    m_clearPending = false;
}

// A new user cancels a pending clear, so the blocks stay when the last outstanding reference
// returns.
void MapObjectRefPool::addUser()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_users;
    m_clearPending = false;
}

void MapObjectRefPool::removeUser()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // True for the last user and also when none is registered; the check below keeps the count
    // from wrapping under zero.
    if (m_users <= 1) {
        if (m_outstanding > 0)
            m_clearPending = true;
        else
            freeBlocks();
    }
    if (m_users > 0)
        --m_users;
}

// A snapshot, like the three counts below: another thread may change it once the lock is dropped.
uint32_t MapObjectRefPool::users() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_users;
}

uint32_t MapObjectRefPool::blockCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blocks.size();
}

uint32_t MapObjectRefPool::freeCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_free.size();
}

uint32_t MapObjectRefPool::outstanding() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_outstanding;
}

MapObjectRefReserve::~MapObjectRefReserve()
{
    if (!m_refs.empty())
        MapObjectRefPool::instance().release(m_refs.data(), m_refs.size());
}

// With `wanted` 0 the batches are 32, 32, 64, 128, each matching the total taken so far. If memory
// runs out, acquire throws and m_refs keeps its earlier contents.
void MapObjectRefReserve::takeBatch(uint32_t wanted)
{
    // Growing batches keep the pool's lock to a few takings however many objects a search
    // hands out.
    const size_t batch = std::max<size_t>(wanted != 0 ? wanted : minimumBatch, m_refs.size());
    MapObjectRefPool::instance().acquire(uint32_t(std::min<size_t>(batch, UINT32_MAX)), m_refs);
}
