#pragma once

#include "os/sys/AppMessage.h"
#include "services/cache/CacheFileStore.h"
#include "services/cache/OwnedFolder.h"
#include "services/cache/RoadEventStore.h"
#include "services/cache/SessionFile.h"
#include "services/session/ChannelHandler.h"
#include "services/session/ChannelProducer.h"
#include "services/session/ServicesSessionListener.h"

#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/SharedRef.h"
#include "os/io/Path.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace cache {
class SessionClock;
class StoreCounter;
}

namespace session {
class ServicesSession;
}

namespace clients {

using cache::RoadEventInfo;

// What the user tells the server about one place: confirm or reject the event there, or a
// new event (which alone uses the event's fields).
struct RoadEventReport {
    enum Type : uint32_t { confirm = 0, reject = 1, newEvent = 2, none = 3 };
    int32_t x = 0;
    int32_t y = 0;
    uint32_t type = none;
    RoadEventInfo event;
};

// The event points as they travel: x with a resolution of 256 map units, y with 128.
struct RoadEventPoint {
    static uint32_t encodeX(int32_t x) { return (2u * uint32_t(x) + 0x80000000u) >> 9; }
    static uint32_t encodeY(int32_t y) { return (2u * uint32_t(y) + 0x40000000u) >> 8; }
    static int32_t decodeX(uint32_t v) { return int32_t((v << 9) - 0x80000000u) >> 1; }
    static int32_t decodeY(uint32_t v) { return int32_t((v << 8) - 0x40000000u) >> 1; }
};

// An update of the server as it was read: its id, whether it replaces every stored event,
// the added events (points decoded) and the removed points.
struct RoadEventsUpdate {
    struct Added {
        int32_t x;
        int32_t y;
        RoadEventInfo info;
    };
    uint32_t updateId = 0;
    bool full = false;
    std::vector<Added> added;
    std::vector<std::pair<int32_t, int32_t>> removed;

    // Reads an update payload whole; session::PacketParsingException when it is cut short,
    // a count runs past it or an event kind is not 1 to 4.
    static RoadEventsUpdate read(const uint8_t* data, size_t size);
};

// One generation of the received events in a store folder of the "event" data set.
class RoadEventGeneration : public os::SharedCounted {
public:
    // Over a folder (created when missing); with fresh set its files are deleted first.
    RoadEventGeneration(const os::Path& folder, bool fresh);
    // A copy of the source's files in a new folder, with its generation flag.
    RoadEventGeneration(const os::Path& folder, const RoadEventGeneration& source);
    ~RoadEventGeneration();

    cache::RoadEventStore& store() { return m_store; }
    const cache::RoadEventStore& store() const { return m_store; }
    cache::OwnedFolder& folder() { return m_folder; }
    bool modified = false;

private:
    cache::OwnedFolder m_folder;
    cache::RoadEventStore m_store;
};

// The generations of the received events: readers take the current one; an update fills
// a pending copy that becomes current in one step when it changed anything.
class RoadEventsData {
public:
    // Throws os::IOException when the folders cannot be made.
    RoadEventsData(const os::Path& cacheFolder, cache::StoreCounter& counter, bool stale);
    ~RoadEventsData();

    os::SharedRef<RoadEventGeneration> current() const { return m_current.take(); }
    RoadEventGeneration* beginUpdate();
    void commitUpdate();

private:
    cache::CacheFileStore m_files;
    os::SharedSlot<RoadEventGeneration> m_current;
    std::mutex m_pendingLock;
    os::OwnedPtr<RoadEventGeneration> m_pending;
};

// What the road-events client asks of the application.
class RoadEventsHost {
public:
    virtual ~RoadEventsHost() = default;
    // The "EnableEvents" setting.
    virtual bool eventsEnabled() = 0;
    // The request point: the filtered position while the GPS runs, else the map centre.
    virtual void requestPoint(int32_t& x, int32_t& y) = 0;
    // From the session thread.
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
    virtual void requestRedraw() = 0;
    // The client's five-minute timer on the application thread (calls onTimer).
    virtual void startTimer(uint32_t milliseconds) = 0;
    virtual void stopTimer() = 0;
};

// The client of the road events (channel 4): position requests, the server's updates
// (acknowledged), and the user's reports. At most maxQueuedReports wait to be sent; a new
// report on the point of a waiting one replaces it.
class RoadEventsClient : public session::ChannelProducer, public session::ServicesSessionListener {
public:
    static constexpr uint8_t channel = 4;
    static constexpr int32_t serverStatusMessage = os::AppMessage::reportTooSoonMessage;
    static constexpr uint32_t timerMs = 300000;
    static constexpr uint32_t staleMs = 2400000;
    static constexpr size_t maxQueuedReports = 16;

    RoadEventsClient(const os::Path& cacheFolder, cache::StoreCounter& counter, session::ServicesSession& session,
                     RoadEventsHost& host, const cache::SessionClock& clock);
    ~RoadEventsClient() override;
    RoadEventsClient(const RoadEventsClient&) = delete;
    RoadEventsClient& operator=(const RoadEventsClient&) = delete;

    // The service interface. False when the report was refused (the queue is full).
    bool report(const RoadEventReport& report);
    void applySetting(bool force);
    bool canSendReport();
    void eventsInRect(const gfx::Rect& rect, const std::function<void(int32_t, int32_t, const RoadEventInfo&)>& visit);
    void onTimer() { applySetting(true); }

    bool isRegistered() const { return m_registered; }
    // The handler of channel 4 (registered with the client).
    session::ChannelHandler& packetHandler();
    bool fullUpdateWanted();
    RoadEventsData& data() { return *m_data; }

    // ChannelProducer (session thread)
    bool hasData() override;
    bool produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind) override;
    void begin() override;
    void end() override;

    // Being registered keeps the session running; nothing else to do.
    void onSessionClosed() override {}
    void onSessionStarted() override {}
    void onConnectionChanged(bool) override {}

    // The packet handler's side (session thread).
    void onUpdate(uint32_t updateId);

private:
    class PacketHandler;
    struct Acknowledgement {
        uint32_t updateId;
        uint8_t flag;
    };

    void registerClient();
    void unregisterClient();

    session::ServicesSession& m_session;
    RoadEventsHost& m_host;
    const cache::SessionClock& m_clock;
    std::recursive_mutex m_lock;
    std::deque<Acknowledgement> m_acknowledgements;
    std::deque<RoadEventReport> m_reports;
    bool m_refresh = true;
    bool m_fullUpdate = true;
    uint32_t m_requestNumber = 0;
    bool m_registered = false;
    cache::SessionFile m_sessionFile;
    os::OwnedPtr<RoadEventsData> m_data;
    os::OwnedPtr<PacketHandler> m_handler;
};

}
