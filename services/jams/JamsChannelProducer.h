#pragma once

#include "services/session/ChannelProducer.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace cache {
class DataCacheStore;
}

namespace session {
class ServicesSession;
}

namespace jams {

class JamsChannelHandler;

// The routing settings the request's options word is built from.
struct RoutingChoice {
    uint32_t vehicle = 2;
    uint32_t optimization = 0;
    bool avoidTollRoads = false;
    bool avoidUTurns = false;
    bool avoidUnpavedRoads = false;
    bool useJams = false;
};

// Where a request's options and position come from: the routing settings, read when the
// request is queued (on the application thread, the only one that reads settings), and
// the filtered position when the GPS hub has a fix, else the map centre, read at send time.
class JamsRequestContext {
public:
    virtual ~JamsRequestContext() = default;
    // Application thread.
    virtual RoutingChoice routingChoice() = 0;
    // Map units.
    virtual void requestPosition(int32_t& x, int32_t& y) = 0;
};

// The sending side of the jams channel (channel 1): acknowledgements (sub-kind 10), oldest
// first, then the pending request (sub-kind 0) with the full flag, the options word, the
// position and the data stamp and date of every item of the pending store.
class JamsChannelProducer : public session::ChannelProducer {
public:
    // Entries beyond the u16 count of the request are left out.
    static constexpr uint32_t maxMapEntries = 0xFFFF;

    JamsChannelProducer(session::ServicesSession* session, JamsRequestContext& context);

    // Bits 0-2 vehicle, 3 optimization, 4 toll roads, 5 U-turns, 6 vehicle 0 or 1,
    // 7 unpaved roads, 8 use jams.
    static uint32_t optionsWord(const RoutingChoice& choice);

    // The service's side, each under the producer's lock, and each wakes the session.
    // Returns the new request's id (from 1).
    // The handler of the replies, when set, takes the new request as its current one before
    // the request can leave, so that an answer faster than the caller is not dropped. The
    // request's options are the context's routing choice at this call.
    uint32_t queueRequest(const cache::DataCacheStore& store, bool mapsChanged);
    void setReplyHandler(JamsChannelHandler* handler);
    void setFull(bool full);
    void queueAcknowledgement(uint32_t requestId, uint8_t result);
    bool full();

    bool hasData() override;
    bool produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind) override;
    void begin() override;
    void end() override;

private:
    void wakeSession();

    struct Acknowledgement {
        uint32_t requestId;
        uint8_t result;
    };

    session::ServicesSession* m_session;
    JamsRequestContext& m_context;
    RoutingChoice m_choice;
    std::recursive_mutex m_lock;
    bool m_full = true;
    std::deque<Acknowledgement> m_acknowledgements;
    bool m_pending = false;
    uint32_t m_counter = 0;
    JamsChannelHandler* m_replyHandler = nullptr;
    std::vector<uint8_t> m_mapEntries;
    uint32_t m_mapCount = 0;
};

}
