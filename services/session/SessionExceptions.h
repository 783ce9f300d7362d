#pragma once

#include "os/core/Exception.h"

namespace session {

// The talk with the server cannot go on over this connection: a bad version byte, the
// server closed the session, or it resumed from a packet the client no longer holds.
class TalkBrokenException : public os::Exception {
public:
    TalkBrokenException() = default;
    os::String message() const override;
};

// A packet's payload ends before a field its reader needs, or holds content the reader
// rejects. The packet is dropped; the connection goes on.
class PacketParsingException : public os::IOException {
public:
    PacketParsingException() = default;
    os::String message() const override;
};

// A channel handler or the processing of a control message failed otherwise; it ends the
// session thread. It has no text of its own.
class PacketProcessingException : public os::Exception {
public:
    PacketProcessingException() = default;
};

}
