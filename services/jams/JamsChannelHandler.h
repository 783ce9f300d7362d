#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "services/session/ChannelHandler.h"

namespace cache {
class DataCacheStore;
}

namespace session {
class ServicesSession;
}

namespace jams {

class JamsChannelListener;

// The receiving side of the jams channel (channel 1): the server's reply to the current
// request, then its jam codes chunks, decoded into the target store (the pending store of
// the jam data set, never the current one), and its map records chunks, gathered for the
// listener. Chunks are numbered from 0 per request across both kinds, as the wire's u8;
// the last one completes the request. Packets of any other request are ignored.
//
// The map records of one request are capped at maxRecordBytes: a request that passes it
// fails with result 2 and its bytes are dropped.
class JamsChannelHandler : public session::ChannelHandler {
public:
    static constexpr uint32_t noRequest = 0xFFFFFFFF;
    static constexpr size_t maxRecordBytes = size_t(16) << 20;

    // The session is woken when a request ends (it may be null).
    explicit JamsChannelHandler(session::ServicesSession* session);

    // Set by the service.
    void setListener(JamsChannelListener* listener);
    void setTarget(cache::DataCacheStore* target);
    void setCurrentRequest(uint32_t id);
    uint32_t currentRequest() const { return m_current.load(); }
    // Set to abandon a decoding in progress; reset when new data is expected.
    std::atomic<bool>& cancel() { return m_cancel; }

    void onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t payloadLength) override;

private:
    bool checkSequence(session::PacketInputStream& stream);
    void finish(uint32_t result);
    void complete();
    void decode(const std::vector<uint8_t>& bits);
    void wakeSession();

    session::ServicesSession* m_session;
    uint8_t m_expected = 0;
    std::atomic<uint32_t> m_current {noRequest};
    std::mutex m_targetLock;
    cache::DataCacheStore* m_target = nullptr;
    std::vector<uint8_t> m_records;
    std::mutex m_listenerLock;
    JamsChannelListener* m_listener = nullptr;
    std::atomic<bool> m_cancel {false};
};

}
