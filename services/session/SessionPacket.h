#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "os/core/Wipe.h"

#include <cstdint>

namespace session {

// One outgoing packet: its header and body bytes, its id and when it was queued (UTC
// seconds). Only the session thread touches packets, so the count needs no lock.
class SessionPacket : public os::RefCounted {
public:
    SessionPacket(uint16_t packetId, uint32_t time)
        : m_packetId(packetId)
        , m_time(time)
    {
    }
    // A body may hold credentials (a login, a registration): it is overwritten when the
    // packet leaves the session for good.
    ~SessionPacket() { os::wipeMemory(m_body.data(), m_body.size()); }

    uint16_t packetId() const { return m_packetId; }
    uint32_t time() const { return m_time; }
    os::Vector<uint8_t>& header() { return m_header; }
    os::Vector<uint8_t>& body() { return m_body; }
    const os::Vector<uint8_t>& header() const { return m_header; }
    const os::Vector<uint8_t>& body() const { return m_body; }
    uint32_t wireSize() const { return m_header.size() + m_body.size(); }

private:
    uint16_t m_packetId;
    uint32_t m_time;
    os::Vector<uint8_t> m_header;
    os::Vector<uint8_t> m_body;
};

using SessionPacketRef = os::RefPtr<SessionPacket>;

}
