#pragma once

#include "services/talks/Talk.h"

#include "os/core/OwnedPtr.h"

#include <cstdint>

namespace talks {

// The talk with one phone number by text messages through the host's phone. Every text
// goes out inside our location tag, which also carries an attached position. Sent and
// received messages are kept in the order taken, each with a local running number; sends
// the phone refused wait among the pending messages for a resend or a discard, and are
// stored with their failed mark so that they wait there again after a restart.
class TextMessageTalk : public Talk {
public:
    static constexpr uint32_t pageSize = 50;
    static constexpr int32_t textLimit = 70;

    explicit TextMessageTalk(const TalkKey& key);

    // The stored name, else the phone number.
    os::String displayName() const override;
    HistoryRequestRef openHistory(HistoryConsumer& consumer) override;
    // 70 less the length of the tagged text that would be sent.
    int32_t remainingChars(const FriendsDataRecord& record) const override;
    void send(FriendsDataRecord& record) override;
    bool resend(int32_t requestId, FriendsDataRecord& out) override;
    // Takes each record with the next local number.
    void addMessages(const std::vector<FriendsDataRecord>& records) override;
    void write(os::DataWriter& writer) const override;
    // The talk record of the talks file (after its transport word); null when the bytes end
    // early.
    static os::OwnedPtr<TextMessageTalk> read(os::ByteCursor& cursor);

    // The local number the next kept message (or failed send) gets.
    uint64_t nextMessageId() const { return m_nextMessageId; }

private:
    // Keeps a received or sent record with the next local number; returns the kept copy.
    FriendsDataRecord take(const FriendsDataRecord& record);

    uint64_t m_nextMessageId = 0;
};

}
