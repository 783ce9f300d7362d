#pragma once

#include "services/talks/Talk.h"

#include <cstdint>

namespace talks {

// The talk with one phone number by text messages through the host's phone. Sent and
// received messages are kept in the order taken, each with a local running number; sends
// the phone refused wait among the pending messages for a resend or a discard and are not
// stored.
class TextMessageTalk : public Talk {
public:
    static constexpr uint32_t pageSize = 50;
    static constexpr int32_t textLimit = 70;

    explicit TextMessageTalk(const TalkKey& key);

    // The stored name, else the phone number.
    os::String displayName() const override;
    HistoryRequestRef openHistory(HistoryConsumer& consumer) override;
    // The text goes out as it is: the location tag that would carry an attached position
    // and count against the limit is not written yet.
    int32_t remainingChars(const FriendsDataRecord& record) const override;
    void send(FriendsDataRecord& record) override;
    bool resend(int32_t requestId, FriendsDataRecord& out) override;
    void write(os::DataWriter& writer) const override;

    // The local number the next kept message (or failed send) gets.
    uint64_t nextMessageId() const { return m_nextMessageId; }

private:
    // Keeps a received or sent record with the next local number; returns the kept copy.
    FriendsDataRecord take(const FriendsDataRecord& record);

    uint64_t m_nextMessageId = 0;
};

}
