#pragma once

#include "services/session/ChannelHandler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace friends {

class FriendsResponseHandler;

// The channel-2 handler of the friends service: decodes each answer of the friends server
// whole into records, then hands them to every registered handler in order. A body too
// short for its fields, a count that the bytes left cannot hold, a kind other than 1 and
// an unknown type raise PacketParsingException ("IO exception") before any handler is
// called; type 25 is consumed without a call. Bytes after the last field are ignored.
class FriendsProtocol : public session::ChannelHandler {
public:
    void addHandler(FriendsResponseHandler* handler) { m_handlers.push_back(handler); }
    // Removes the first occurrence.
    void removeHandler(FriendsResponseHandler* handler);

    void onPacket(session::PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t payloadLength) override;
    // The same over a body held in memory.
    void parseResponse(const uint8_t* body, size_t size, uint8_t kind, uint8_t type);

private:
    std::vector<FriendsResponseHandler*> m_handlers;
};

}
