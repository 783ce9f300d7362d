#pragma once

#include "services/talks/FriendsDataRecord.h"

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <vector>

#include <cstdint>

namespace talks {

// The key of a talk. Transport 0 is a text-message talk named by its address (a phone
// number), transport 2 a friends-service talk named by its user id; keys of any other
// transport equal no key.
struct TalkKey {
    static constexpr uint32_t textMessage = 0;
    static constexpr uint32_t friendsService = 2;

    uint32_t transport = textMessage;
    uint32_t userId = 0;
    os::String address;

    // The key of a friends-service user: {2, the user id, no address}.
    static TalkKey ofFriend(uint32_t userId);
    bool equals(const TalkKey& other) const;
    // The order of the talk list: by transport, then address or user id.
    static bool less(const TalkKey& a, const TalkKey& b);
};

class Talk;

// Told of changes of a talk or of the talk list.
class TalkListener {
public:
    virtual ~TalkListener() = default;
    virtual void onTalkChanged(Talk& talk) { (void)talk; }
    // The records the talk has just added or merged, in the order handed in.
    virtual void onMessages(Talk& talk, const std::vector<FriendsDataRecord>& records)
    {
        (void)talk;
        (void)records;
    }
};

// One conversation of the talk manager.
class Talk {
public:
    explicit Talk(const TalkKey& key);
    virtual ~Talk();
    Talk(const Talk&) = delete;
    Talk& operator=(const Talk&) = delete;

    const TalkKey& key() const { return m_key; }
    // The stored name; when it is empty, a name the talk kind makes up.
    virtual os::String displayName() const { return m_name; }
    const os::String& storedName() const { return m_name; }
    void setDisplayName(const os::String& name) { m_name = name; }

    // Sent messages that wait for or failed their send result, in sending order.
    const std::vector<FriendsDataRecord>& pendingMessages() const { return m_pending; }
    // Copies the first pending message with the request id; false when none.
    bool findPending(int32_t requestId, FriendsDataRecord& out) const;
    void addPending(const FriendsDataRecord& record) { m_pending.push_back(record); }
    // Removes the first pending message with the request id.
    void removePending(int32_t requestId);
    // A transport's answer for the pending message with the request id: a failure marks
    // it failed and keeps it pending; a success gives it the message id, the server time
    // and the sent mark, keeps it among the messages and drops it from the pending ones.
    // The record as it now stands is copied out; false when no message waits for the id.
    bool applySendResult(bool succeeded, int32_t requestId, uint64_t messageId, const os::DateTime& serverTime,
                         FriendsDataRecord& out);
    // The kept messages become the first page of the server's history (at most 50).
    void setHistory(const std::vector<FriendsDataRecord>& records);
    // Forgets that the server's history was loaded.
    void resetHistory()
    {
        m_historyLoaded = false;
        m_historyComplete = false;
    }
    bool historyLoaded() const { return m_historyLoaded; }
    bool historyComplete() const { return m_historyComplete; }
    void setHistoryComplete() { m_historyComplete = true; }
    static constexpr uint32_t historyPageSize = 50;

    // Listeners are not owned; each is kept once.
    void addListener(TalkListener* listener);
    void removeListener(TalkListener* listener);
    uint32_t listenerCount() const { return m_listeners.size(); }

    // Takes received or merged records: a message id not yet kept is kept (and counts as
    // unread when it is incoming and unread), one already kept is replaced; the newest
    // time gives the last message; the listeners hear of the records.
    void addMessages(const std::vector<FriendsDataRecord>& records);
    // Clears the unread mark of the kept messages with the ids; only messages that were
    // unread lower the count.
    void markRead(const std::vector<uint64_t>& messageIds);
    const std::vector<FriendsDataRecord>& messages() const { return m_messages; }
    bool hasUnread() const { return m_unread > 0; }
    uint32_t unreadCount() const { return m_unread; }
    const os::DateTime& lastTime() const { return m_lastTime; }
    const os::String& lastText() const { return m_lastText; }

    void setDraftText(const os::String& text) { m_draftText = text; }
    const os::String& draftText() const { return m_draftText; }
    void setDraftPosition(const gfx::Point& point)
    {
        m_draftPosition = point;
        m_hasDraftPosition = true;
    }
    // The point stays stored.
    void clearDraftPosition() { m_hasDraftPosition = false; }
    // Copies the stored point out; whether the draft has a position.
    bool draftPosition(gfx::Point& out) const
    {
        out = m_draftPosition;
        return m_hasDraftPosition;
    }

private:
    void takeLast(const FriendsDataRecord& record);

    TalkKey m_key;
    os::String m_name;
    os::Vector<TalkListener*> m_listeners;
    std::vector<FriendsDataRecord> m_messages;
    uint32_t m_unread = 0;
    os::DateTime m_lastTime;
    os::String m_lastText;
    os::String m_draftText;
    gfx::Point m_draftPosition;
    bool m_hasDraftPosition = false;
    std::vector<FriendsDataRecord> m_pending;
    bool m_historyLoaded = false;
    bool m_historyComplete = false;
};

// A text-message talk without a name shows its phone number.
class TextMessageTalk : public Talk {
public:
    using Talk::Talk;
    os::String displayName() const override;
};

// A friends talk without a name shows "[user#<id>]" (translated).
class FriendsTalk : public Talk {
public:
    using Talk::Talk;
    os::String displayName() const override;
};

// The friends service's record of its users, as far as new talks take their names from it.
class FriendNames {
public:
    virtual ~FriendNames() = default;
    // The user's display name; empty when the service knows none.
    virtual os::String userName(uint32_t userId) = 0;
};

// The application's store of talks: a list kept sorted by key, which it owns, and the
// listeners told of changes. Application thread only.
class TalkManager {
public:
    TalkManager() = default;
    virtual ~TalkManager();
    TalkManager(const TalkManager&) = delete;
    TalkManager& operator=(const TalkManager&) = delete;

    // The application's talk manager, installed by the application when it makes it; null
    // before.
    static TalkManager* current();
    static void setCurrent(TalkManager* manager);

    // The talk whose key equals the given one, found by bisection; null when none.
    virtual Talk* findTalk(const TalkKey& key);
    // findTalk, else a new talk for the key (transports 0 and 2 only) named by name when
    // that is not empty, or for a friends talk by the friends service's record. The talk
    // stays the manager's; null when none was found or made.
    virtual Talk* findOrCreateTalk(const TalkKey& key, const os::String& name);
    // A new talk of the key's transport, not yet in the list; null for other transports.
    static Talk* createTalk(const TalkKey& key);

    void setFriendNames(FriendNames* names) { m_friendNames = names; }

    void addListener(TalkListener* listener);
    void removeListener(TalkListener* listener);
    uint32_t listenerCount() const { return m_listeners.size(); }
    uint32_t talkCount() const { return m_talks.size(); }
    Talk* talkAt(uint32_t index) const { return m_talks[index]; }

private:
    os::Vector<Talk*> m_talks;
    os::Vector<TalkListener*> m_listeners;
    FriendNames* m_friendNames = nullptr;
};

}
