/*
 * Runs the talk with one friends user: sending, resending, merging arrivals, paging through
 * history and storing the talk. A sent message goes out through FriendsMessages and waits among
 * the pending ones under its request id. History goes through FriendsHistoryRequest, a listener of
 * the same component: fetchMore asks for a page, and historyPage or historyFailed takes the answer
 * and clears the way for the next call. Requests work on the talk's own messages and history
 * state, so what a page brings is merged there as well as handed to the consumer.
 */
#include "services/talks/FriendsTalk.h"

#include "services/friends/FriendsMessages.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/text/Translator.h"

#include <algorithm>

namespace talks {

namespace {

// Pages through a friends talk for one consumer: the kept and pending messages first, then
// the server's history 50 messages a page, one request at a time.
class FriendsHistoryRequest : public HistoryRequest, public friends::FriendsMessagesListener {
public:
    FriendsHistoryRequest(FriendsTalk& talk, HistoryConsumer& consumer)
        : m_talk(talk)
        , m_consumer(consumer)
        , m_messages(talk.messagesComponent())
    {
        if (m_messages)
            m_messages->addListener(this);
    }
    ~FriendsHistoryRequest() override
    {
        // Undoes the constructor's registration; otherwise the component would go on calling a
        // destroyed listener.
        if (m_messages)
            m_messages->removeListener(this);
    }

    // The first call hands out what the talk already has and asks the server only when no history
    // is loaded. With history loaded, page 0 counts as shown, so the second call asks for page 1.
    void fetchMore() override
    {
        // A second request now would move m_page on before the first one is answered.
        if (m_busy)
            return;
        if (!m_started) {
            m_started = true;
            m_consumer.onHistory(false, m_talk.messages());
            m_consumer.onHistory(false, m_talk.pendingMessages());
            if (m_talk.historyLoaded()) {
                // The kept messages are the first page.
                m_page = 0;
                return;
            }
        } else if (!m_talk.historyLoaded() && !m_firstPageFailed) {
            // Without a loaded first page, only a failed request for it is repeated.
            return;
        }
        m_firstPageFailed = false;
        requestPage();
    }

    void historyPage(uint32_t requestId, const std::vector<FriendsDataRecord>& records) override
    {
        // Answers to ids this object did not ask for are passed over, so several requests can
        // listen to one component.
        auto awaited = std::find(m_awaited.begin(), m_awaited.end(), requestId);
        if (awaited == m_awaited.end())
            return;
        m_awaited.erase(awaited);
        // A short page marks the end: 49 records complete the history, while exactly 50 leave it
        // open and the next page decides.
        if (records.size() < Talk::historyPageSize)
            m_talk.setHistoryComplete();
        std::vector<FriendsDataRecord> merged;
        merged.reserve(records.size());
        // The consumer gets each record as the talk merged it, not as the server sent it.
        for (const FriendsDataRecord& record : records)
            merged.push_back(m_talk.merge(record));
        // The first page replaces everything handed out so far, the pending messages included, so
        // those are handed out again after the reset.
        if (!m_talk.historyLoaded()) {
            m_consumer.onHistory(true, merged);
            m_consumer.onHistory(false, m_talk.pendingMessages());
            m_talk.setHistory(merged);
        } else {
            m_consumer.onHistory(false, merged);
        }
        m_busy = false;
    }

    void historyFailed(uint32_t requestId, const os::String& text) override
    {
        auto awaited = std::find(m_awaited.begin(), m_awaited.end(), requestId);
        if (awaited == m_awaited.end())
            return;
        m_awaited.erase(awaited);
        m_busy = false;
        // The next call asks for the same page again, the first one too.
        --m_page;
        // Lets the next fetchMore past its check for a missing first page; without it that call
        // would return and the page would not be asked for again.
        if (!m_talk.historyLoaded())
            m_firstPageFailed = true;
        m_consumer.onHistoryFailed(text);
    }

private:
    void requestPage()
    {
        // Returns before m_busy is set, since no answer would come to clear it.
        if (m_talk.historyComplete() || !m_messages)
            return;
        m_busy = true;
        ++m_page;
        const uint32_t id = m_messages->requestHistory(m_talk.key().userId, os::DateTime(), Talk::historyPageSize,
                                                       uint32_t(m_page) % 256);
        m_awaited.push_back(id);
    }

    // The talk and the consumer are held by reference and not owned: both must outlive this
    // request.
    FriendsTalk& m_talk;
    HistoryConsumer& m_consumer;
    friends::FriendsMessages* m_messages;
    bool m_busy = false;
    // The kept and pending messages were handed out.
    bool m_started = false;
    bool m_firstPageFailed = false;
    // Number of the page last asked for. It starts at -1 so that the increment in requestPage
    // makes the first page 0, and a failure steps it back.
    int32_t m_page = -1;
    std::vector<uint32_t> m_awaited;
};

}  // namespace

FriendsTalk::FriendsTalk(const TalkKey& key, friends::FriendsMessages* messages)
    : Talk(key)
    , m_messages(messages)
{
}

os::String FriendsTalk::displayName() const
{
    if (!storedName().isEmpty())
        return storedName();
    return os::String::format(os::Translator::instance().translate(u"[user#%d]").c_str(), int32_t(key().userId));
}

HistoryRequestRef FriendsTalk::openHistory(HistoryConsumer& consumer)
{
    return HistoryRequestRef(new FriendsHistoryRequest(*this, consumer));
}

int32_t FriendsTalk::remainingChars(const FriendsDataRecord& record) const
{
    // Signed on purpose: a text of 1003 UTF-16 units gives -3.
    return textLimit - int32_t(record.text.length());
}

void FriendsTalk::send(FriendsDataRecord& record)
{
    // Set before the component is checked, so a message that fails at once has its time too.
    record.time = os::DateTime::now(true);
    if (!m_messages) {
        record.requestId = -1;
        record.markFailed();
        return;
    }
    record.requestId = int32_t(m_messages->send(key().userId, record.text, record.hasPosition, record.position));
    record.markSending();
    // Kept, counted and shown as the last message only once its result arrives.
    addPending(record);
}

bool FriendsTalk::resend(int32_t requestId, FriendsDataRecord& out)
{
    FriendsDataRecord pending;
    if (!findPending(requestId, pending) || !(pending.flags & FriendsDataRecord::failed))
        return false;
    // Taken out first, because the send through the component adds the message to the pending ones
    // again under the new request's id.
    removePending(requestId);
    out = pending;
    send(out);
    return true;
}

void FriendsTalk::addMessages(const std::vector<FriendsDataRecord>& records)
{
    std::vector<FriendsDataRecord> merged;
    std::vector<int64_t> readAgain;
    merged.reserve(records.size());
    for (const FriendsDataRecord& record : records) {
        merged.push_back(mergeRecord(record));
        const FriendsDataRecord& kept = merged.back();
        // Read here but still unread in the arriving record: the server is told again. Records
        // with id 0 are left out of the confirmation.
        if (kept.isIncoming() && !kept.isUnread() && record.isUnread() && record.messageId != 0)
            readAgain.push_back(int64_t(record.messageId));
    }
    notifyMessages(merged);
    if (!readAgain.empty() && m_messages)
        m_messages->confirm(readAgain);
}

void FriendsTalk::write(os::DataWriter& writer) const
{
    writer.writeInt32(int32_t(key().userId));
    FriendsDataRecord::writeText(writer, storedName());
    // The newest messages, oldest of them first: after a restart offline the talk shows
    // its latest messages.
    const std::vector<FriendsDataRecord>& kept = messages();
    // With 120 kept messages those at index 70 to 119 are written; with 12, all of them.
    const size_t count = std::min<size_t>(kept.size(), storedMessages);
    writeMessages(writer, std::vector<FriendsDataRecord>(kept.end() - count, kept.end()));
    writeDraft(writer);
}

os::OwnedPtr<FriendsTalk> FriendsTalk::read(os::ByteCursor& cursor, friends::FriendsMessages* messages)
{
    uint32_t userId = 0;
    if (!cursor.tryU32(userId))
        return {};
    // Owned from here on, so the early returns below free the half-read talk.
    os::OwnedPtr<FriendsTalk> talk(new FriendsTalk(TalkKey::ofFriend(userId), messages));
    uint32_t count = 0;
    if (!talk->readName(cursor) || !cursor.tryU32(count))
        return {};
    // The last message's text and time are in the file only when the count is not zero; an empty
    // talk goes straight on to its draft.
    if (count > 0) {
        os::String lastText;
        uint32_t lastTime = 0;
        if (!FriendsDataRecord::readText(cursor, lastText) || !cursor.tryU32(lastTime))
            return {};
        talk->setLast(lastText, os::DateTime(int64_t(lastTime)));
        // A count past the bytes ends at the first record that is not there.
        for (uint32_t i = 0; i < count; ++i) {
            FriendsDataRecord record;
            if (!FriendsDataRecord::read(cursor, record))
                return {};
            // Loading merges only: unlike addMessages it neither notifies nor confirms anything to
            // the server.
            talk->mergeRecord(record);
        }
    }
    if (!talk->readDraft(cursor))
        return {};
    return talk;
}

}
