#pragma once

#include "os/sys/AppMessage.h"
#include "services/cache/DataCacheStore.h"
#include "services/cache/DataSet.h"
#include "services/cache/RouteDataStore.h"
#include "services/cache/SessionFile.h"
#include "services/jams/JamsChannelListener.h"
#include "services/jams/JamsChannelProducer.h"
#include "services/jams/RefreshTimer.h"
#include "services/session/ServicesSessionListener.h"

#include "map/OnlineDataLayer.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "os/sys/Event.h"

#include <cstdint>
#include <mutex>
#include <vector>

class MapInfoSource;

namespace cache {
class SessionClock;
class StoreCounter;
}

namespace session {
class ServicesSession;
}

namespace jams {

class ExchangeScheduler;
class JamsChannelHandler;

// What the traffic-jam service asks of the application: the request's routing choice and
// position, the open atlas and its maps, and the application messages it posts.
class JamsServiceHost : public JamsRequestContext {
public:
    // The open atlas; null while none is open (then nothing is requested).
    virtual Map* openAtlas() = 0;
    // The component maps of the open atlas as the jam store chooses among them.
    virtual MapInfoSource* atlasMaps(uint32_t& count) = 0;
    // From any thread.
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
};

// The traffic jams of the open atlas (layer kind 1): fetched over the jams channel of the
// services session, kept in the "jam" and "route" data sets under the cache folder with
// the server session in "jam.session", applied to the atlas by the navigation session's
// worker, read by the painter and the router through per-map views (forMap). The data
// expire 40 minutes after the last exchange.
//
// Threads: the application thread starts, stops, requests and ticks; the session thread
// calls the channel listener; the worker applies; readers use views. The lock guards the
// data sets' updates, the status text and the level; the session's lock is never waited
// for while the service's lock is held (the session thread takes them the other way).
class JamsService : public OnlineDataLayer,
                    public JamsChannelListener,
                    public session::ServicesSessionListener,
                    public RefreshTimerOwner {
public:
    // Application messages the service posts.
    enum Message : int32_t {
        dataReadyMessage = os::AppMessage::onlineLayerMessage,
        jamsChangedMessage = os::AppMessage::jamsChangedMessage,
        refreshStateMessage = os::AppMessage::refreshIfExistsMessage,
        notAllowedMessage = os::AppMessage::jamsStateMessage,
    };
    static constexpr uint32_t expiryMs = 2400000;
    static constexpr uint32_t freshMs = 600000;
    static constexpr uint32_t agingMs = 1800000;
    static constexpr uint8_t mapsEnd = 255;

    // The session, the counter and the clock are not owned.
    JamsService(const os::Path& cacheFolder, cache::StoreCounter& counter, session::ServicesSession& session,
                JamsServiceHost& host, const cache::SessionClock& clock, ExchangeScheduler* scheduler = nullptr);
    ~JamsService() override;
    JamsService(const JamsService&) = delete;
    JamsService& operator=(const JamsService&) = delete;

    bool isStarted() const { return m_started; }
    RefreshTimer& refreshTimer() { return m_timer; }
    // The application's one-second timer.
    void onTimer();

    // OnlineDataLayer
    OnlineDataLayer* forMap(uint32_t mapIndex) override;
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    void start() override;
    void stop() override;
    bool isEnabled() override;
    int32_t status() override;
    uint32_t lastUpdate() override;
    void statusText(os::String& out) override;
    void detailText(os::String& out) override;
    void refresh() override;
    // Hands the received map records to the atlas, then commits the data sets and saves the
    // session file; true when a block of records was applied.
    bool updateRoutingMap(Map& atlas) override;
    uint32_t level() const override;
    uint32_t kindBits() override { return kindJams; }
    void forgetSession() override;

    // The map-indexed route data of the views: lookups in the current store, writes into
    // the pending one (its update begun when needed).
    void setRequestId(uint32_t id);
    bool routeValue(uint32_t mapIndex, uint32_t id, uint32_t& value);
    bool setRouteValue(uint32_t mapIndex, uint32_t id, uint32_t value);
    bool routeText(uint32_t mapIndex, uint32_t id, os::String& text);
    bool setRouteText(uint32_t mapIndex, uint32_t id, const os::String& text);

    // For the views and tests.
    cache::DataSet<cache::DataCacheStore>& jamData() { return m_jamData; }
    cache::DataSet<cache::RouteDataStore>& routeData() { return m_routeData; }
    const cache::SessionFile& sessionFile() const { return m_sessionFile; }
    JamsChannelProducer* producer() const { return m_producer.get(); }

    // JamsChannelListener (session thread)
    void onFinished(uint32_t requestId, uint32_t result) override;
    void onReply(uint8_t code, uint8_t level) override;
    void onData(std::vector<uint8_t>&& records) override;

    // ServicesSessionListener (application thread)
    void onSessionClosed() override {}
    void onSessionStarted() override;
    void onConnectionChanged(bool allowed) override;

    // RefreshTimerOwner
    void requestUpdateFromTimer() override { requestUpdate(false); }
    void refreshStateChanged() override;

    // Walks a map records buffer: blocks {u8 item index (255 ends), u24 length, bytes}; the
    // walk ends at the end or at a block running past it; a block whose index has no item
    // is skipped. Calls apply (item index, bytes, length) for each other block and
    // returns how many it called. Public for the fuzzer.
    template <typename Apply>
    static uint32_t walkMapRecords(const std::vector<uint8_t>& buffer, uint32_t itemCount, Apply apply)
    {
        uint32_t applied = 0;
        size_t at = 0;
        while (at < buffer.size() && buffer[at] != mapsEnd) {
            if (buffer.size() - at < 4)
                break;
            const uint32_t index = buffer[at];
            const size_t length = size_t(buffer[at + 1]) | size_t(buffer[at + 2]) << 8 | size_t(buffer[at + 3]) << 16;
            at += 4;
            if (length > buffer.size() - at)
                break;
            if (index < itemCount) {
                apply(index, buffer.data() + at, length);
                ++applied;
            }
            at += length;
        }
        return applied;
    }

private:
    void requestUpdate(bool byUser);
    bool expired(uint32_t now) const;
    uint32_t now() const;
    void forgetSessionLocked();
    void setStatusText(const os::String& text);

    os::Path m_cacheFolder;
    session::ServicesSession& m_session;
    JamsServiceHost& m_host;
    const cache::SessionClock& m_clock;
    ExchangeScheduler* m_scheduler;
    bool m_started = false;
    mutable std::recursive_mutex m_lock;
    os::Event m_stopEvent {true, false};
    cache::SessionFile m_sessionFile;
    std::mutex m_bufferLock;
    std::vector<uint8_t> m_mapRecords;
    os::OwnedPtr<JamsChannelHandler> m_handler;
    os::OwnedPtr<JamsChannelProducer> m_producer;
    cache::DataSet<cache::DataCacheStore> m_jamData;
    cache::DataSet<cache::RouteDataStore> m_routeData;
    RefreshTimer m_timer;
    uint8_t m_level = 0;
    os::String m_statusText;
};

}
