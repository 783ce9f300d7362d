#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ComponentMapCache;
class Map;

namespace os {
class LowMemoryHandler;
}

// What the atlas keeps of one component map: the facts of its index entry, its pins and
// uses, and whether its map object exists.
struct ComponentMapState {
    // Bits of flags.
    enum Flag : uint8_t {
        flagRoadGraphMode = 1,
        flagOverviewOnly = 2,
        flagTransparent = 4,
        flagRoutingMap = 8,
        flagDrawingPin = 16,
        flagSecondPin = 32,
    };
    // Pin arguments.
    enum Pin : uint32_t {
        pinDrawing = 1,
        pinSecond = 2,
        pinCounted = 4,
    };
    static constexpr uint16_t closePending = 1;
    static constexpr uint16_t countedPinStep = 2;

    gfx::Rect rect{0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000000)};
    uint8_t scaleMax = 0;
    uint8_t scaleMin = 0;
    uint8_t coverageBits = 0;
    uint8_t coverage[20] = {};
    uint8_t flags = flagRoadGraphMode | flagOverviewOnly;
    // Running uses; 8 bits wide.
    uint8_t useCount = 0;
    // Bit 0 closePending, bits 1..15 the counted pins (2 each).
    uint16_t pinCount = 0;
    // Tick count of the last use that asked for one.
    uint32_t lastUse = 0;
    // Changed only under the cache's lock: the low-memory callback clears it on any thread.
    std::atomic<uint8_t> isOpen{0};
    uint32_t index = 0xFFFFFFFF;
    ComponentMapCache* cache = nullptr;

    bool roadGraphMode() const { return (flags & flagRoadGraphMode) != 0; }
    bool overviewOnly() const { return (flags & flagOverviewOnly) != 0; }
    bool transparent() const { return (flags & flagTransparent) != 0; }
    bool routingMap() const { return (flags & flagRoutingMap) != 0; }
    bool hasPin() const { return (flags & (flagDrawingPin | flagSecondPin)) != 0 || pinCount >= countedPinStep; }

    // Open, with the drawing pin, the second pin or a counted pin.
    bool isBusy() const;
    // Sets the pins of the flags (4 adds one counted pin); the open map or null.
    Map* pin(uint32_t pinFlags);
    // pin's setting of the flags alone, for a map already taken into the active array.
    void addPins(uint32_t pinFlags)
    {
        if (pinFlags & pinDrawing)
            flags |= flagDrawingPin;
        if (pinFlags & pinSecond)
            flags |= flagSecondPin;
        if ((pinFlags & pinCounted) && pinCount <= 0xFFFF - countedPinStep)
            pinCount = uint16_t(pinCount + countedPinStep);
    }
    // Clears the pins of the flags (4 clears every counted pin); releases an unused map.
    void unpin(uint32_t pinFlags);
    // As unpin, but 4 gives back a single counted pin.
    void releasePin(uint32_t pinFlags);
    // Ends a use begun in Atlas::mapAt; runs a deferred close. Inline for the usual end: an
    // open map with no close waiting that stays pinned or in use.
    void endUse()
    {
        if (isOpen.load(std::memory_order_relaxed) != 0 && !(pinCount & closePending) &&
            (useCount > 1 || hasPin())) {
            if (useCount > 0)
                --useCount;
            return;
        }
        endUseSlow();
    }
    // Drops every pin and closes the map, or defers the close while a use runs (unless
    // forced).
    void requestClose(bool force);

private:
    void endUseSlow();
    void releaseWhenUnused();
};

// The table of an atlas's component maps: their states and the open map objects, active
// (in use or pinned) or idle. It owns the map objects. The memory manager's low-memory
// callback closes idle maps from any thread; the idle array, isOpen, the open count and
// the last drawn map change only under the cache's lock. The active array belongs to the
// atlas's thread and is read without it.
class ComponentMapCache {
public:
    static constexpr uint32_t maxOpenMaps = 128;

    ComponentMapCache();
    ~ComponentMapCache();
    ComponentMapCache(const ComponentMapCache&) = delete;
    ComponentMapCache& operator=(const ComponentMapCache&) = delete;

    // Makes count states and the two arrays of count empty slots.
    bool allocate(uint32_t count);
    // The open map k, moved to the active array; null when it is not open. Inline when it is
    // active already (the active array is the atlas thread's own).
    Map* acquire(uint32_t k)
    {
        if (k < m_count) {
            if (Map* active = m_activeMaps[k])
                return active;
        }
        return acquireIdle(k);
    }
    // Moves an active map k to the idle array.
    void release(uint32_t k);
    // Deletes the open map k.
    void close(uint32_t k);
    // Stores a newly opened map k as active and marks it open; at 128 open maps closes the
    // idle ones first.
    void add(uint32_t k, Map* map);
    // Deletes every idle map (the low-memory callback).
    void closeIdle();

    uint32_t count() const { return m_count; }
    uint32_t openCount() const { return m_openCount.load(std::memory_order_relaxed); }
    ComponentMapState* state(uint32_t k) { return k < m_count ? &m_states[k] : nullptr; }
    bool isIdle(uint32_t k) const { return k < m_count && idleSlot(k) != nullptr; }
    bool isActive(uint32_t k) const { return k < m_count && m_activeMaps[k] != nullptr; }
    // The map k in the active array; null when it is not there.
    Map* activeMap(uint32_t k) const { return k < m_count ? m_activeMaps[k] : nullptr; }

    // The component map drawn last in detail; null when none or when it was closed.
    Map* lastDrawnMap() const { return m_lastDrawnMap.load(std::memory_order_acquire); }
    uint32_t lastDrawnIndex() const;
    // Sets (or with null clears) the last drawn map, under the lock.
    void setLastDrawnMap(uint32_t k, Map* map);

private:
    class Lock;
    friend class Lock;

    Map* acquireIdle(uint32_t k);
    void onLowMemory(size_t bytes);
    void closeIdleLocked();
    Map* idleSlot(uint32_t k) const;
    void forgetLastDrawn(const Map* map);
    os::Mutex& mutex();

    std::unique_ptr<ComponentMapState[]> m_states;
    std::unique_ptr<Map*[]> m_idleMaps;
    std::unique_ptr<Map*[]> m_activeMaps;
    uint32_t m_count = 0;
    std::atomic<uint32_t> m_openCount{0};
    std::atomic<Map*> m_lastDrawnMap{nullptr};
    uint32_t m_lastDrawnIndex = 0xFFFFFFFF;
    os::LowMemoryHandler* m_handler = nullptr;
    // Used only when the handler could not be registered.
    os::Mutex m_fallbackMutex;
    // Depth of the cache's own holds of the lock. The lock is recursive, so the callback
    // reached from an allocation inside a hold finds it above 0 and leaves the arrays be.
    uint32_t m_lockDepth = 0;
};

// The process-wide number of busy component maps, for the diagnostics.
extern std::atomic<int32_t> busyMapCount;
