#pragma once

#include <cstdint>

namespace session {

class PacketInputStream;

// A service's receiver of the packets of its channel. Called on the session thread with
// the session lock held.
class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;
    // Reads one packet's payload from the stream, positioned at its start. A
    // PacketParsingException drops the packet; any other os::Exception ends the session
    // thread.
    virtual void onPacket(PacketInputStream& stream, uint8_t kind, uint8_t subKind, uint32_t payloadLength) = 0;
};

}
