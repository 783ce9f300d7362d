#pragma once

#include "services/talks/FriendsDataRecord.h"

#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

namespace os {
class ByteCursor;
class DataWriter;
}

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
    // The key of a phone number: {0, 0, the number}.
    static TalkKey ofPhone(const os::String& number);
    bool equals(const TalkKey& other) const;
    // The order of the talk list: text-message talks first, by number (comparePhoneNumbers),
    // then friends talks by user id.
    static bool less(const TalkKey& a, const TalkKey& b);
};

// Three-way order of two phone numbers: when each begins with "+7" or "8", the numbers
// without that prefix; otherwise the whole numbers.
int comparePhoneNumbers(const os::String& a, const os::String& b);

class Talk;

// Told of the messages a talk adds.
class TalkListener {
public:
    virtual ~TalkListener() = default;
    // The records the talk has just added or merged, in the order handed in.
    virtual void onMessages(Talk& talk, const std::vector<FriendsDataRecord>& records) = 0;
};

// One paging through a talk's messages for one talk dialog: each fetchMore asks for the
// next, older part, which arrives through the consumer given to Talk::openHistory. Counted;
// it must not outlive its talk or its consumer. Application thread.
class HistoryRequest : public os::RefCounted {
public:
    virtual ~HistoryRequest() = default;
    virtual void fetchMore() = 0;
};

using HistoryRequestRef = os::RefPtr<HistoryRequest>;

// One conversation of the talk manager: a friends-service talk or a text-message talk.
class Talk {
public:
    explicit Talk(const TalkKey& key);
    virtual ~Talk();
    Talk(const Talk&) = delete;
    Talk& operator=(const Talk&) = delete;

    // Starts paging through the messages for the consumer.
    virtual HistoryRequestRef openHistory(HistoryConsumer& consumer) = 0;
    // Characters left for the record's text before the transport's limit (negative when
    // over it).
    virtual int32_t remainingChars(const FriendsDataRecord& record) const = 0;
    // Sends a new outgoing message prepared by the talk dialog; the record is updated in
    // place (its status, time and request id).
    virtual void send(FriendsDataRecord& record) = 0;
    // Sends a failed message again; false when no failed message has the request id.
    virtual bool resend(int32_t requestId, FriendsDataRecord& out) = 0;
    // The user deleted a failed message.
    void discard(int32_t requestId) { removePending(requestId); }
    // The talk's record in the talks file, after its transport word.
    virtual void write(os::DataWriter& writer) const = 0;

    const TalkKey& key() const { return m_key; }
    // The stored name; when it is empty, a name the talk kind makes up.
    virtual os::String displayName() const = 0;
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
    // The first page of the server's history (at most 50 records) merged into the kept
    // messages; nothing kept is dropped. The history counts as loaded afterwards.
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

    // Takes received or merged records and tells the listeners of them as now kept.
    virtual void addMessages(const std::vector<FriendsDataRecord>& records) = 0;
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

protected:
    // Merges one record of a history page: a kept message with the same id takes the
    // record's time, and is marked read when the record is an outgoing message its peer
    // read; any other record is kept in message id order and counts when incoming and
    // unread. Returns the message as now kept.
    FriendsDataRecord mergeRecord(const FriendsDataRecord& record);
    // Appends the record to the kept messages as it is (counted when incoming and unread).
    void keep(const FriendsDataRecord& record);
    // Tells the listeners of records just added or merged.
    void notifyMessages(const std::vector<FriendsDataRecord>& records);
    // The draft after the messages: text, the position flag and the point (always).
    void writeDraft(os::DataWriter& writer) const;
    // The count, then (when it is not 0) the last message and the records.
    void writeMessages(os::DataWriter& writer, const std::vector<FriendsDataRecord>& records) const;
    // The name, then the draft, as the talks file holds them; false when the bytes end early.
    bool readName(os::ByteCursor& cursor);
    bool readDraft(os::ByteCursor& cursor);
    // The last message as the talks file stores it.
    void setLast(const os::String& text, const os::DateTime& time)
    {
        m_lastText = text;
        m_lastTime = time;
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

}
