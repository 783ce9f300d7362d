#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os {
class ByteCursor;
class DataWriter;
}

namespace talks {

// One message as the messaging code passes it around, for both transports. At most one of
// the sending, sent and failed bits is set.
struct FriendsDataRecord {
    enum Flags : uint32_t {
        incoming = 0x1,
        unread = 0x2,
        thirdState = 0x4,
        sending = 0x20,
        sent = 0x40,
        failed = 0x80,
    };
    static constexpr uint32_t statusBits = sending | sent | failed;

    uint32_t flags = 0;
    uint64_t messageId = 0;
    os::DateTime time;
    os::String extraText;
    os::String text;
    bool hasPosition = false;
    gfx::Point position;
    int32_t requestId = -1;

    void markSending() { flags = (flags & ~statusBits) | sending; }
    void markSent() { flags = (flags & ~statusBits) | sent; }
    void markFailed() { flags = (flags & ~statusBits) | failed; }
    void markUnread() { flags |= unread; }
    void markRead() { flags &= ~uint32_t(unread); }
    bool isIncoming() const { return flags & incoming; }
    // A copy whose texts share nothing with this one, to hand to another thread.
    FriendsDataRecord unshared() const;
    bool isUnread() const { return flags & unread; }

    // The record in the talks file: flags, id, time (UTC seconds), the two texts as a u32
    // count of UTF-16 units and the units, the position flag and, when set, the point.
    void write(os::DataWriter& writer) const;
    // A text of the talks file: a u32 count of UTF-16 units, then the units.
    static void writeText(os::DataWriter& writer, const os::String& text);
    // Reads one record from the bytes at offset (advanced past it); false when they end
    // early or a text count passes them. The request id is always -1 afterwards.
    static bool read(const uint8_t* bytes, size_t size, size_t& offset, FriendsDataRecord& out);
    // The same from a cursor, which stays where it was when the bytes end early.
    static bool read(os::ByteCursor& cursor, FriendsDataRecord& out);
    // A text as writeText writes it; false (cursor unmoved) when the bytes end early.
    static bool readText(os::ByteCursor& cursor, os::String& out);
};

// Receives the pages of a talk's history.
class HistoryConsumer {
public:
    virtual ~HistoryConsumer() = default;
    // Reset: the records replace what was shown; otherwise they are added to it.
    virtual void onHistory(bool reset, const std::vector<FriendsDataRecord>& records) = 0;
    virtual void onHistoryFailed(const os::String& text) = 0;
};

}
