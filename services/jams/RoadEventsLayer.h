#pragma once

#include "services/cache/DataCacheStore.h"
#include "services/cache/DataSet.h"
#include "services/cache/RouteDataStore.h"

#include "map/OnlineDataLayer.h"
#include "nav/NavigationSession.h"

#include <atomic>
#include <cstdint>

namespace cache {
class SessionClock;
}

namespace jams {

class JamsServiceHost;

// The jams the user marks on the road ahead (layer kind 8): codes of road elements in a
// memory data set, applied to the atlas's routing maps like traffic jams, with the values
// the maps derive from them in a second memory data set. Nothing is kept on disk.
class RoadEventsLayer : public OnlineDataLayer {
public:
    RoadEventsLayer(JamsServiceHost& host, const cache::SessionClock& clock);
    ~RoadEventsLayer() override;
    RoadEventsLayer(const RoadEventsLayer&) = delete;
    RoadEventsLayer& operator=(const RoadEventsLayer&) = delete;

    // The navigation session's side: a fresh set of marks, each mark, and the apply.
    UserJamMarker& marker() { return m_marker; }
    void beginUserJams();
    // An atlas object id (map index and element); none (0xFFFFFFFF) is ignored.
    void markUserJam(uint32_t objectId, uint8_t code);
    // Drops every mark.
    void clearUserJams();
    // Applies to the open atlas; false without one.
    bool applyToOpenAtlas();

    OnlineDataLayer* forMap(uint32_t mapIndex) override;
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    bool isEnabled() override;
    int32_t status() override { return 5; }
    uint32_t lastUpdate() override { return m_lastApplied.load(); }
    // Commits the marks and hands them to the maps until one takes them; then commits the
    // values the maps derived.
    bool updateRoutingMap(Map& atlas) override;
    uint32_t kindBits() override { return kindUserJams; }

    cache::DataSet<cache::DataCacheStore>& codes() { return m_codes; }
    cache::DataSet<cache::RouteDataStore>& values() { return m_values; }

private:
    class Marker : public UserJamMarker {
    public:
        explicit Marker(RoadEventsLayer& layer)
            : m_layer(layer)
        {
        }
        void beginUserJams() override { m_layer.beginUserJams(); }
        void markUserJam(uint32_t elementId, uint32_t state) override { m_layer.markUserJam(elementId, uint8_t(state)); }
        void applyToMap() override { m_layer.applyToOpenAtlas(); }
        void stop() override { m_layer.clearUserJams(); }

    private:
        RoadEventsLayer& m_layer;
    };

    JamsServiceHost& m_host;
    const cache::SessionClock& m_clock;
    cache::DataSet<cache::DataCacheStore> m_codes;
    cache::DataSet<cache::RouteDataStore> m_values;
    std::atomic<uint32_t> m_lastApplied {0};
    Marker m_marker {*this};
};

}
