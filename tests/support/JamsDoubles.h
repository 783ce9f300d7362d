#pragma once

// Doubles around the traffic-jam service: a clock the test moves, the application side
// (routing choice, position, the open atlas's maps and the posted messages) and an atlas
// that records what it is handed by Map::applyJams.

#include "services/cache/SessionClock.h"
#include "services/jams/JamsService.h"

#include "map/MapTypes.h"
#include "map/layered/OnlineDataStore.h"
#include "os/io/InputStream.h"
#include "support/NeutralMap.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace jamstest {

// Ticks start at one hour; the wall clock follows the ticks.
class MovableClock : public cache::SessionClock {
public:
    uint32_t ticks = 3600000;
    int64_t utcSeconds() const override { return 1700000000 + int64_t(ticks / 1000); }
    uint32_t tickCount() const override { return ticks; }
};

// Component maps within reach of the position, each with a rectangle.
class NearbyMaps : public MapInfoSource {
public:
    std::vector<gfx::Rect> rects {gfx::Rect {0, 0, 1000, 1000}};

    bool fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t) override
    {
        if (kind >= rects.size())
            return false;
        record.year = 2024;
        record.month = 5;
        record.day = uint8_t(kind + 1);
        record.dataStamp = 0xB000 + kind;
        record.routable = 1;
        record.rect = rects[kind];
        return true;
    }
    float distanceTo(uint32_t, const gfx::Point&, float) override { return 0.0f; }
};

// The atlas: every applyJams call is kept (map index, the bytes of the stream or "-" for
// none); the action may write into the store.
class RecordingAtlas : public NeutralMap {
public:
    RecordingAtlas()
        : NeutralMap(MapLocation(u"atlas.qm2", 0, nullptr))
    {
    }
    struct Call {
        uint32_t mapIndex;
        std::string bytes;
    };
    std::vector<Call> calls;
    std::function<uint32_t(uint32_t, OnlineDataStore*)> action;

    uint32_t applyJams(uint32_t mapIndex, OnlineDataStore* store, os::InputStream* stream) override
    {
        std::string bytes = "-";
        if (stream) {
            bytes.clear();
            char buffer[256];
            for (;;) {
                const uint32_t n = stream->read(buffer, sizeof buffer);
                if (n == 0)
                    break;
                bytes.append(buffer, size_t(n));
            }
        }
        calls.push_back({mapIndex, bytes});
        return action ? action(mapIndex, store) : 1;
    }
};

class FakeHost : public jams::JamsServiceHost {
public:
    RecordingAtlas atlas;
    NearbyMaps maps;
    bool atlasOpen = true;

    jams::RoutingChoice routingChoice() override { return {}; }
    void requestPosition(int32_t& x, int32_t& y) override
    {
        x = 500;
        y = 500;
    }
    Map* openAtlas() override { return atlasOpen ? &atlas : nullptr; }
    MapInfoSource* atlasMaps(uint32_t& count) override
    {
        count = uint32_t(maps.rects.size());
        return atlasOpen ? &maps : nullptr;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back({id, payload});
        m_changed.notify_all();
    }
    std::vector<std::pair<int32_t, uintptr_t>> posted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    size_t count(int32_t id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t n = 0;
        for (auto& message : m_posted)
            n += message.first == id;
        return n;
    }
    // Waits (bounded) until the message was posted at least count times.
    bool waitFor(int32_t id, size_t count = 1, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (auto& message : m_posted)
                n += message.first == id;
            return n >= count;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

}
