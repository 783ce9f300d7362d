#pragma once

#include "services/talks/Talk.h"

#include "os/core/OwnedPtr.h"

#include <cstdint>

namespace friends {
class FriendsMessages;
}

namespace talks {

// The talk with one friends-service user. It sends through the friends messages component,
// keeps its sent messages pending until their result, pages through the server's history
// and stores its 50 newest messages. Without a messages component every send fails at
// once.
class FriendsTalk : public Talk {
public:
    static constexpr uint32_t storedMessages = 50;
    static constexpr int32_t textLimit = 1000;

    explicit FriendsTalk(const TalkKey& key, friends::FriendsMessages* messages = nullptr);

    // The stored name, else "[user#<id>]" (translated).
    os::String displayName() const override;
    HistoryRequestRef openHistory(HistoryConsumer& consumer) override;
    int32_t remainingChars(const FriendsDataRecord& record) const override;
    void send(FriendsDataRecord& record) override;
    // Only a pending message marked failed is sent again.
    bool resend(int32_t requestId, FriendsDataRecord& out) override;
    // Merges each record by message id; an incoming message already read here that arrives
    // as unread is confirmed to the server again.
    void addMessages(const std::vector<FriendsDataRecord>& records) override;
    void write(os::DataWriter& writer) const override;
    // The talk record of the talks file (after its transport word); null when the bytes end
    // early, the cursor then stands anywhere within them.
    static os::OwnedPtr<FriendsTalk> read(os::ByteCursor& cursor, friends::FriendsMessages* messages);

    friends::FriendsMessages* messagesComponent() const { return m_messages; }
    // A history page's record merged into the kept messages.
    FriendsDataRecord merge(const FriendsDataRecord& record) { return mergeRecord(record); }

private:
    friends::FriendsMessages* m_messages;
};

}
