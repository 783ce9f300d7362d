#include "services/talks/TextMessageTalk.h"

#include "os/io/DataWriter.h"
#include "os/sys/Phone.h"

#include <algorithm>

namespace talks {

namespace {

// Pages through a text-message talk for one consumer: the failed sends once, then the kept
// messages 50 at a time from the newest, each part oldest first.
class TextHistoryRequest : public HistoryRequest {
public:
    TextHistoryRequest(const TextMessageTalk& talk, HistoryConsumer& consumer)
        : m_talk(talk)
        , m_consumer(consumer)
        , m_index(int64_t(talk.messages().size()) - 1)
    {
    }

    void fetchMore() override
    {
        const std::vector<FriendsDataRecord>& failed = m_talk.pendingMessages();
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
    return textLimit - int32_t(record.text.length());
}

FriendsDataRecord TextMessageTalk::take(const FriendsDataRecord& record)
{
    FriendsDataRecord kept = record;
    kept.requestId = -1;
    kept.messageId = m_nextMessageId++;
    keep(kept);
    return kept;
}

void TextMessageTalk::send(FriendsDataRecord& record)
{
    const os::String number = os::Phone::filterNumber(key().address);
    const bool sent = os::Phone::instance().sendText(number, record.text);
    record.time = os::DateTime::now(true);
    if (sent) {
        record.markSent();
        record = take(record);
        return;
    }
    record.markFailed();
    record.requestId = int32_t(uint32_t(m_nextMessageId));
    ++m_nextMessageId;
    addPending(record);
}

bool TextMessageTalk::resend(int32_t requestId, FriendsDataRecord& out)
{
    FriendsDataRecord failed;
    if (!findPending(requestId, failed))
        return false;
    removePending(requestId);
    out = failed;
    out.markSending();
    send(out);
    return true;
}

void TextMessageTalk::write(os::DataWriter& writer) const
{
    FriendsDataRecord::writeText(writer, key().address);
    FriendsDataRecord::writeText(writer, storedName());
    writeMessages(writer, uint32_t(messages().size()));
    writeDraft(writer);
}

}
