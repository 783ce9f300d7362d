/*
 * Holds the conversation with one phone number and sends through the host's phone. A message that
 * was sent or received goes to the kept list under a local message id; a refused send goes to the
 * pending list under a request id from the same counter, where resend finds it. Writing joins the
 * two lists into one, and reading parts them again by the failed mark. The history request pages
 * over both lists for a dialog or other consumer.
 */
#include "services/talks/TextMessageTalk.h"

#include "services/talks/LocationTags.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/sys/Phone.h"

#include <algorithm>

namespace talks {

namespace {

// Pages through a text-message talk for one consumer: the failed sends once, then the kept
// messages 50 at a time from the newest, each part oldest first.
class TextHistoryRequest : public HistoryRequest {
public:
    // Both are held by reference, so the talk and the consumer must outlive the request. m_index
    // is the newest message not yet delivered, -1 when none is left.
    TextHistoryRequest(const TextMessageTalk& talk, HistoryConsumer& consumer)
        : m_talk(talk)
        , m_consumer(consumer)
        , m_index(int64_t(talk.messages().size()) - 1)
    {
    }

    void fetchMore() override
    {
        const std::vector<FriendsDataRecord>& failed = m_talk.pendingMessages();
        // The flag is set only when something was delivered, so a send that fails after an empty
        // first call is still handed over by a later one. The same call goes on to a page of kept
        // messages.
        if (!m_failedDelivered && !failed.empty()) {
            m_failedDelivered = true;
            m_consumer.onHistory(false, failed);
        }
        if (m_index < 0)
            return;
        const std::vector<FriendsDataRecord>& kept = m_talk.messages();
        // The talk may have lost messages since the request was opened.
        m_index = std::min<int64_t>(m_index, int64_t(kept.size()) - 1);
        if (m_index < 0)
            return;
        // With 120 messages and pages of 50 the calls deliver 70 to 119, 20 to 69 and 0 to 19;
        // m_index is then -1 and later calls deliver no more.
        const int64_t count = std::min<int64_t>(m_index + 1, TextMessageTalk::pageSize);
        const auto end = kept.begin() + (m_index + 1);
        m_consumer.onHistory(false, std::vector<FriendsDataRecord>(end - count, end));
        m_index -= count;
    }

private:
    const TextMessageTalk& m_talk;
    HistoryConsumer& m_consumer;
    bool m_failedDelivered = false;
    int64_t m_index;
};

}  // namespace

TextMessageTalk::TextMessageTalk(const TalkKey& key)
    : Talk(key)
{
}

os::String TextMessageTalk::displayName() const
{
    return storedName().isEmpty() ? key().address : storedName();
}

HistoryRequestRef TextMessageTalk::openHistory(HistoryConsumer& consumer)
{
    return HistoryRequestRef(new TextHistoryRequest(*this, consumer));
}

int32_t TextMessageTalk::remainingChars(const FriendsDataRecord& record) const
{
    // The location tag is sent as part of the text and so uses up characters. The result is
    // negative when the text is too long.
    return textLimit - int32_t(formatLocationTag(record.text, record.hasPosition, record.position).length());
}

FriendsDataRecord TextMessageTalk::take(const FriendsDataRecord& record)
{
    FriendsDataRecord kept = record;
    // A kept message is no longer waiting for a result, so it has no request id. The caller gets
    // the copy with its new message id.
    kept.requestId = -1;
    kept.messageId = m_nextMessageId++;
    keep(kept);
    return kept;
}

void TextMessageTalk::send(FriendsDataRecord& record)
{
    const os::String number = os::Phone::filterNumber(key().address);
    const os::String tagged = formatLocationTag(record.text, record.hasPosition, record.position);
    const bool sent = os::Phone::instance().sendText(number, tagged);
    // The time and the sent mark must be set before take, which copies the record into the kept
    // list.
    record.time = os::DateTime::now(true);
    if (sent) {
        record.markSent();
        record = take(record);
        return;
    }
    record.markFailed();
    // The request id is the low 32 bits of the counter, which then moves on so that the next
    // message or refused send gets another number.
    record.requestId = int32_t(uint32_t(m_nextMessageId));
    ++m_nextMessageId;
    addPending(record);
}

bool TextMessageTalk::resend(int32_t requestId, FriendsDataRecord& out)
{
    FriendsDataRecord failed;
    if (!findPending(requestId, failed))
        return false;
    // Taken out before sending, because a second refusal adds the message again under a new
    // request id and it would otherwise be listed twice. True only means the request was found;
    // whether the send worked shows in the marks of out.
    removePending(requestId);
    out = failed;
    out.markSending();
    send(out);
    return true;
}

void TextMessageTalk::addMessages(const std::vector<FriendsDataRecord>& records)
{
    std::vector<FriendsDataRecord> taken;
    taken.reserve(records.size());
    for (const FriendsDataRecord& record : records)
        taken.push_back(take(record));
    // Listeners get the records as kept, with their local ids, in one call for the whole batch.
    notifyMessages(taken);
}

void TextMessageTalk::write(os::DataWriter& writer) const
{
    FriendsDataRecord::writeText(writer, key().address);
    FriendsDataRecord::writeText(writer, storedName());
    // The refused sends follow the kept messages; their failed mark sends them back to the
    // failed list when the file is read.
    std::vector<FriendsDataRecord> stored = messages();
    stored.insert(stored.end(), pendingMessages().begin(), pendingMessages().end());
    writeMessages(writer, stored);
    writeDraft(writer);
}

os::OwnedPtr<TextMessageTalk> TextMessageTalk::read(os::ByteCursor& cursor)
{
    os::String number;
    if (!FriendsDataRecord::readText(cursor, number))
        return {};
    os::OwnedPtr<TextMessageTalk> talk(new TextMessageTalk(TalkKey::ofPhone(number)));
    uint32_t count = 0;
    if (!talk->readName(cursor) || !cursor.tryU32(count))
        return {};
    // Failed sends wait here until the highest kept id is known, since their request ids must come
    // after it. With kept ids 4 and 7, a counter that was below 7 ends at 8; two failed sends take
    // 8 and 9, and the next message gets 10.
    std::vector<FriendsDataRecord> failed;
    if (count > 0) {
        os::String lastText;
        uint32_t lastTime = 0;
        // The last text and time are in the file only when the count is not zero. A field cut
        // short anywhere gives up the whole talk, even if its messages were read.
        if (!FriendsDataRecord::readText(cursor, lastText) || !cursor.tryU32(lastTime))
            return {};
        talk->setLast(lastText, os::DateTime(int64_t(lastTime)));
        for (uint32_t i = 0; i < count; ++i) {
            FriendsDataRecord record;
            if (!FriendsDataRecord::read(cursor, record))
                return {};
            if (record.flags & FriendsDataRecord::failed) {
                failed.push_back(record);
                continue;
            }
            talk->m_nextMessageId = std::max(talk->m_nextMessageId, record.messageId);
            talk->keep(record);
        }
    }
    ++talk->m_nextMessageId;
    for (FriendsDataRecord& record : failed) {
        record.requestId = int32_t(uint32_t(talk->m_nextMessageId++));
        talk->addPending(record);
    }
    if (!talk->readDraft(cursor))
        return {};
    return talk;
}

}
