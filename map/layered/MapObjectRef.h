#pragma once

#include "gfx/geometry/Point.h"
#include "map/layered/TaggedObject.h"
#include "os/core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <vector>

class FoundObject;
class MapObjectPointList;
class Map;
class MapObjectRefPool;
class ObjectTextList;

// The details of a map object, filled on request: its detail texts, its points and its
// labelled points; null for a part the object does not have.
class MapObjectItem {
public:
    virtual ~MapObjectItem();
    virtual const ObjectTextList* detailTexts() const = 0;
    virtual const MapObjectPointList* points() const = 0;
    virtual const MapObjectPointList* labelledPoints() const = 0;

    // The shared item without parts.
    static const MapObjectItem& none();
};

// A pooled reference to one map object: where it is and how its map finds it again. The
// description and the details are resolved when asked for, through the open map set the
// caller names.
// References come from MapObjectRefPool::acquire and go back through release.
class MapObjectRef : public TaggedObject {
public:
    // The parts resolution fills when only the description is wanted, and when the item is.
    static constexpr uint32_t defaultDetailMask = 0x67FF;
    static constexpr uint32_t itemDetailMask = 0xFFFF;
    // The three item parts: detail texts, points, labelled points.
    static constexpr uint32_t detailTextsBit = 0x800;
    static constexpr uint32_t pointsBit = 0x1000;
    static constexpr uint32_t labelledPointsBit = 0x8000;

    // Copies the record into the reference's own; the reference counts as resolved only
    // when the record has no map locator.
    void setInfo(const FoundObject& record);
    // The description, resolved through the map set on first use (null resolves nothing);
    // the shared empty record when the map fills none.
    const FoundObject& info(Map* maps);
    // The details, resolved with the description when missing; the shared base item when
    // the map supplies none.
    const MapObjectItem& item(Map* maps);
    // Takes ownership of the item, deleting the previous one.
    void setItem(MapObjectItem* item);
    // Gives the reference back to the pool.
    void release();

    bool isResolved() const { return m_resolved; }
    // Whether a description was stored since the reference was acquired.
    bool hasInfo() const { return m_filled; }
    bool hasItem() const { return m_item != nullptr; }
    // The description as stored, without resolving it; null when none was stored.
    const FoundObject* storedInfo() const { return m_filled ? m_info : nullptr; }

    uint32_t detailMask = defaultDetailMask;
    gfx::Point position;
    uint32_t objectId = 0;
    uint32_t locator = 0;
    gfx::Point anchor;
    uint32_t locatorB = 0;
    uint16_t locatorC = 0;
    uint16_t locatorD = 65535;

private:
    friend class MapObjectRefPool;
    MapObjectRef() = default;
    ~MapObjectRef() override;
    MapObjectRef(const MapObjectRef&) = delete;
    MapObjectRef& operator=(const MapObjectRef&) = delete;

    FoundObject* m_info = nullptr;
    MapObjectItem* m_item = nullptr;
    bool m_resolved = false;
    // m_info holds this use's description; a reused reference keeps the record's storage
    // but not the previous object's contents.
    bool m_filled = false;
    // In the pool's free list.
    bool m_free = false;
};

// The process-wide store of references, grown by blocks of 1,024. Cursors, search result
// iterators and map queries register as users; when the last one goes, the pool frees every
// block, but never while references are still out: then it frees them when the last one
// comes back. Every operation holds the pool's lock, so a worker's query and the
// application thread may use it at once.
class MapObjectRefPool {
public:
    static constexpr uint32_t blockSize = 1024;

    static MapObjectRefPool& instance();

    MapObjectRef* acquire();
    void release(MapObjectRef& ref);
    // The same for several references under one lock: appends count references to out (all
    // of them or, when memory runs out, none), and gives back the count references at refs.
    void acquire(uint32_t count, std::vector<MapObjectRef*>& out);
    void acquire(uint32_t count, std::pmr::vector<MapObjectRef*>& out);
    void release(MapObjectRef* const* refs, size_t count);
    // Frees every block now, or once the references out have come back; answers whether
    // it freed them now.
    bool clear();

    void addUser();
    void removeUser();

    // Registers a user for its lifetime.
    class User {
    public:
        User() { MapObjectRefPool::instance().addUser(); }
        ~User() { MapObjectRefPool::instance().removeUser(); }
        User(const User&) { MapObjectRefPool::instance().addUser(); }
        User& operator=(const User&) = default;
    };

    uint32_t users() const;
    uint32_t blockCount() const;
    uint32_t freeCount() const;
    // References acquired and not yet released.
    uint32_t outstanding() const;

private:
    MapObjectRefPool() = default;
    ~MapObjectRefPool();
    MapObjectRefPool(const MapObjectRefPool&) = delete;
    MapObjectRefPool& operator=(const MapObjectRefPool&) = delete;

    template <typename Refs>
    void acquireInto(uint32_t count, Refs& out);
    MapObjectRef* acquireLocked();
    // acquireLocked with the free list empty: a new block.
    MapObjectRef* acquireFromNewBlock();
    // Leaves freeing the blocks of a pending clear to freeIfCleared.
    void releaseLocked(MapObjectRef& ref);
    void freeIfCleared();
    void freeBlocks();

    mutable std::mutex m_lock;
    os::Vector<MapObjectRef*> m_blocks;
    os::Vector<MapObjectRef*> m_free;
    uint32_t m_users = 0;
    uint32_t m_outstanding = 0;
    // The last user left while references were out.
    bool m_clearPending = false;
};

inline MapObjectRefPool& MapObjectRefPool::instance()
{
    static MapObjectRefPool pool;
    return pool;
}

// References taken from the pool a batch at a time, each batch under one lock, and handed
// out one by one: for a reader that makes references as a search hands its objects out.
// Every reference taken, handed out or not, goes back to the pool in one release when the
// reserve goes, so the references handed out live as long as the reserve.
class MapObjectRefReserve {
public:
    MapObjectRefReserve() = default;
    ~MapObjectRefReserve();
    MapObjectRefReserve(const MapObjectRefReserve&) = delete;
    MapObjectRefReserve& operator=(const MapObjectRefReserve&) = delete;

    // A reference of its own for the caller; when none is left, the next batch is taken:
    // `wanted` references (0: a batch of 32), never fewer than were taken before.
    MapObjectRef* take(uint32_t wanted = 0)
    {
        if (m_handed == m_refs.size())
            takeBatch(wanted);
        return m_refs[m_handed++];
    }

    // References taken from the pool, and of those handed out.
    size_t taken() const { return m_refs.size(); }
    size_t handedOut() const { return m_handed; }

private:
    static constexpr uint32_t minimumBatch = 32;

    void takeBatch(uint32_t wanted);

    // The pointers of the first batch are part of the reserve; more come from further blocks.
    alignas(MapObjectRef*) std::byte m_firstBatch[minimumBatch * sizeof(MapObjectRef*)];
    std::pmr::monotonic_buffer_resource m_room{m_firstBatch, sizeof(m_firstBatch)};
    std::pmr::vector<MapObjectRef*> m_refs{&m_room};
    size_t m_handed = 0;
};
