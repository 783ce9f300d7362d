#pragma once

#include <cstdint>

namespace session {

// One decoded packet header. Before a header is read into it every field holds its
// "nothing read" value.
struct PacketHeader {
    uint8_t channel = 255;
    uint8_t subKind = 255;
    uint8_t kind = 255;
    uint8_t flags = 255;
    // True only for flags exactly withIdFlags: then a u16 packet id follows the length.
    bool hasId = false;
    uint16_t packetId = 0xFFFF;
    // The length field less the two bytes of the id when one is present.
    uint32_t payloadLength = 0xFFFFFFFF;

    static constexpr uint8_t version = 1;
    static constexpr uint8_t withIdFlags = 4;
    static constexpr uint32_t sizeWithoutId = 9;
    static constexpr uint32_t sizeWithId = 11;
};

// What the server's session info says about the session of this connection.
struct SessionInfo {
    // infoNew, infoContinued or infoResumedAfter.
    uint8_t type = 255;
    uint32_t sessionId = 0xFFFFFFFF;
    // With infoResumedAfter: the last client packet the server holds.
    uint16_t packetId = 0xFFFF;

    static constexpr uint8_t infoNew = 0;
    static constexpr uint8_t infoContinued = 1;
    static constexpr uint8_t infoResumedAfter = 2;
};

// The channels of the session: 0 carries the session's own control messages.
inline constexpr uint8_t controlChannel = 0;
inline constexpr uint8_t firstServiceChannel = 1;
inline constexpr uint8_t lastServiceChannel = 6;
inline constexpr uint32_t channelSlots = 7;

// Control messages of channel 0 (kind, sub-kind).
inline constexpr uint8_t openingKind = 2;
inline constexpr uint8_t openingSubKind = 0;
inline constexpr uint8_t serverControlKind = 1;
inline constexpr uint8_t sessionInfoSubKind = 1;
inline constexpr uint8_t sessionClosedSubKind = 2;

}
