/*
 * Tracks which component maps are open and when their objects are parked or deleted. Pinning a
 * state acquires its map into the active array; once no pin or use is left, the state releases it
 * to the idle array, where it stays open for the next acquire. Idle maps are what low memory or a
 * full table deletes, possibly on another thread, so moves between the arrays take the lock.
 * States reach the cache through their index.
 */
#include "map/atlas/ComponentMapCache.h"

#include "map/Map.h"
#include "os/core/MemoryManager.h"

#include <new>

std::atomic<int32_t> busyMapCount{0};

// Holds the cache's lock: the mutex of its low-memory handler, the one the memory manager
// holds while it runs the callback.
class ComponentMapCache::Lock {
public:
    explicit Lock(ComponentMapCache& cache)
        : m_cache(cache)
    {
        m_cache.mutex().lock();
        // The depth changes only while the mutex is held: after the lock here, before the unlock
        // in the destructor.
        ++m_cache.m_lockDepth;
    }
    ~Lock()
    {
        --m_cache.m_lockDepth;
        m_cache.mutex().unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    ComponentMapCache& m_cache;
};

bool ComponentMapState::isBusy() const
{
    // A running use without a pin does not count as busy.
    return isOpen.load(std::memory_order_relaxed) != 0 && hasPin();
}

Map* ComponentMapState::pin(uint32_t pinFlags)
{
    // The pins are set even if the map is not open, so a caller that gets null still has them to
    // give back.
    addPins(pinFlags);
    return cache ? cache->acquire(index) : nullptr;
}

void ComponentMapState::unpin(uint32_t pinFlags)
{
    if (pinFlags & pinDrawing)
        flags &= uint8_t(~flagDrawingPin);
    if (pinFlags & pinSecond)
        flags &= uint8_t(~flagSecondPin);
    // Drops every counted pin but keeps a waiting close: 7 (three pins and the close bit) becomes
    // 1.
    if (pinFlags & pinCounted)
        pinCount &= closePending;
    releaseWhenUnused();
}

void ComponentMapState::releasePin(uint32_t pinFlags)
{
    if (pinFlags & pinDrawing)
        flags &= uint8_t(~flagDrawingPin);
    if (pinFlags & pinSecond)
        flags &= uint8_t(~flagSecondPin);
    // The test keeps a count of 0 or 1 from wrapping; 7 becomes 5, one pin fewer with the close
    // bit kept.
    if ((pinFlags & pinCounted) && pinCount >= countedPinStep)
        pinCount = uint16_t(pinCount - countedPinStep);
    releaseWhenUnused();
}

void ComponentMapState::endUseSlow()
{
    if (isOpen.load(std::memory_order_relaxed) == 0) {
        // Left set, the mark would close the next map opened under this index at the end of a use.
        pinCount &= uint16_t(~closePending);
        return;
    }
    if (useCount > 0)
        --useCount;
    if (pinCount & closePending) {
        pinCount &= uint16_t(~closePending);
        if (cache)
            cache->close(index);
        return;
    }
    releaseWhenUnused();
}

void ComponentMapState::requestClose(bool force)
{
    flags &= uint8_t(~(flagDrawingPin | flagSecondPin));
    pinCount &= closePending;
    if (force) {
        useCount = 0;
    } else if (useCount > 0) {
        // The mark also takes endUse off its inline path, so the end of a use reaches the close in
        // endUseSlow.
        pinCount = closePending;
        return;
    }
    if (cache)
        cache->close(index);
}

void ComponentMapState::releaseWhenUnused()
{
    if (useCount == 0 && !hasPin() && cache)
        cache->release(index);
}

ComponentMapCache::ComponentMapCache()
{
    // The callback may come from here on; while m_count is 0 it finds no slots to visit.
    m_handler = os::MemoryManager::instance().addHandler(this, &ComponentMapCache::onLowMemory);
}

ComponentMapCache::~ComponentMapCache()
{
    // Unregistered first: after this no other thread reaches the arrays.
    os::MemoryManager::instance().removeHandler(m_handler);
    m_handler = nullptr;
    for (uint32_t k = 0; k < m_count; ++k) {
        delete m_idleMaps[k];
        delete m_activeMaps[k];
    }
}

os::Mutex& ComponentMapCache::mutex()
{
    return m_handler ? m_handler->mutex() : m_fallbackMutex;
}

bool ComponentMapCache::allocate(uint32_t count)
{
    // A second call keeps the existing table, whatever count it asks for.
    if (m_count != 0)
        return true;
    m_states.reset(new (std::nothrow) ComponentMapState[count]);
    m_idleMaps.reset(new (std::nothrow) Map* [count] {});
    m_activeMaps.reset(new (std::nothrow) Map* [count] {});
    if (!m_states || !m_idleMaps || !m_activeMaps) {
        m_states.reset();
        m_idleMaps.reset();
        m_activeMaps.reset();
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        m_states[k].index = k;
        m_states[k].cache = this;
    }
    Lock lock(*this);
    // Set last and under the lock, so the low-memory callback sees either no slots or a complete
    // table.
    m_count = count;
    return true;
}

Map* ComponentMapCache::idleSlot(uint32_t k) const
{
    Lock lock(const_cast<ComponentMapCache&>(*this));
    return m_idleMaps[k];
}

Map* ComponentMapCache::acquireIdle(uint32_t k)
{
    if (k >= m_count)
        return nullptr;
    if (Map* active = m_activeMaps[k])
        return active;
    Lock lock(*this);
    // For a map that is not open this moves a null, leaving both slots empty and returning null.
    Map* map = m_idleMaps[k];
    m_idleMaps[k] = nullptr;
    m_activeMaps[k] = map;
    return map;
}

void ComponentMapCache::release(uint32_t k)
{
    // Without the active test, releasing an already idle map would overwrite its idle slot with
    // null and lose the object.
    if (k >= m_count || !m_activeMaps[k])
        return;
    Lock lock(*this);
    m_idleMaps[k] = m_activeMaps[k];
    m_activeMaps[k] = nullptr;
}

void ComponentMapCache::close(uint32_t k)
{
    if (k >= m_count)
        return;
    Map* map = nullptr;
    {
        Lock lock(*this);
        if (m_activeMaps[k]) {
            map = m_activeMaps[k];
            m_activeMaps[k] = nullptr;
        } else {
            map = m_idleMaps[k];
            m_idleMaps[k] = nullptr;
        }
        m_states[k].isOpen.store(0, std::memory_order_relaxed);
        // A slot with no map leaves the open count alone, so closing twice cannot take it below
        // zero.
        if (map) {
            m_openCount.fetch_sub(1, std::memory_order_relaxed);
            forgetLastDrawn(map);
        }
    }
    // Deleted after the lock is given up, so the map's destructor does not run inside the hold.
    delete map;
}

void ComponentMapCache::add(uint32_t k, Map* map)
{
    if (k >= m_count || !map)
        return;
    Lock lock(*this);
    // The limit is soft: with 128 maps active and none idle nothing is closed, and the count goes
    // on to 129.
    if (m_openCount.load(std::memory_order_relaxed) >= maxOpenMaps)
        closeIdleLocked();
    m_activeMaps[k] = map;
    m_states[k].isOpen.store(1, std::memory_order_relaxed);
    m_openCount.fetch_add(1, std::memory_order_relaxed);
}

void ComponentMapCache::closeIdle()
{
    Lock lock(*this);
    closeIdleLocked();
}

void ComponentMapCache::onLowMemory(size_t)
{
    // Reached from an allocation inside one of the cache's own holds of the lock: the
    // arrays are being changed, so nothing is closed this time.
    if (m_lockDepth > 0)
        return;
    // Takes the mutex the memory manager already holds for this callback, which works because it
    // is recursive.
    closeIdle();
}

void ComponentMapCache::closeIdleLocked()
{
    for (uint32_t k = 0; k < m_count; ++k) {
        Map* map = m_idleMaps[k];
        if (!map)
            continue;
        m_openCount.fetch_sub(1, std::memory_order_relaxed);
        m_states[k].isOpen.store(0, std::memory_order_relaxed);
        // Done before the delete, while the pointer still names a live map.
        forgetLastDrawn(map);
        m_idleMaps[k] = nullptr;
        delete map;
    }
}

void ComponentMapCache::forgetLastDrawn(const Map* map)
{
    if (m_lastDrawnMap.load(std::memory_order_relaxed) == map) {
        m_lastDrawnMap.store(nullptr, std::memory_order_release);
        // Reset together with the pointer, so the pair names one map or none.
        m_lastDrawnIndex = 0xFFFFFFFF;
    }
}

uint32_t ComponentMapCache::lastDrawnIndex() const
{
    // The index is not atomic, unlike the map pointer, so even reading it takes the lock.
    Lock lock(const_cast<ComponentMapCache&>(*this));
    return m_lastDrawnIndex;
}

void ComponentMapCache::setLastDrawnMap(uint32_t k, Map* map)
{
    Lock lock(*this);
    m_lastDrawnMap.store(map, std::memory_order_release);
    m_lastDrawnIndex = map ? k : 0xFFFFFFFF;
}
