#include "services/talks/Talk.h"

#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"

#include <algorithm>

namespace talks {

namespace {

void addOnce(os::Vector<TalkListener*>& list, TalkListener* listener)
{
    if (listener && std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void removeFrom(os::Vector<TalkListener*>& list, TalkListener* listener)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == listener) {
            list.erase(i);
            return;
        }
}

}  // namespace

TalkKey TalkKey::ofFriend(uint32_t userId)
{
    TalkKey key;
    key.transport = friendsService;
    key.userId = userId;
    return key;
}

TalkKey TalkKey::ofPhone(const os::String& number)
{
    TalkKey key;
    key.address = number;
    return key;
}

int comparePhoneNumbers(const os::String& a, const os::String& b)
{
    // "+7" and "8" are two ways of writing one country's numbers. Compared in place: the
    // talk list compares numbers at every look-up.
    const auto prefixLength = [](const os::String& number) -> uint32_t {
        const uint32_t length = number.length();
        const os::Char* chars = number.c_str();
        if (length >= 2 && chars[0] == u'+' && chars[1] == u'7')
            return 2;
        return length >= 1 && chars[0] == u'8' ? 1 : 0;
    };
    const uint32_t aPrefix = prefixLength(a);
    const uint32_t bPrefix = prefixLength(b);
    if (aPrefix == 0 || bPrefix == 0)
        return a.compare(b);
    const uint32_t aLength = a.length() - aPrefix;
    const uint32_t bLength = b.length() - bPrefix;
    const os::Char* aChars = a.c_str() + aPrefix;
    const os::Char* bChars = b.c_str() + bPrefix;
    const uint32_t common = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < common; ++i) {
        if (aChars[i] != bChars[i])
            return aChars[i] < bChars[i] ? -1 : 1;
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

bool TalkKey::equals(const TalkKey& other) const
{
    if (transport != other.transport)
        return false;
    if (transport == textMessage)
        return comparePhoneNumbers(address, other.address) == 0;
    if (transport == friendsService)
        return userId == other.userId;
    return false;
}

bool TalkKey::less(const TalkKey& a, const TalkKey& b)
{
    if (a.transport != b.transport)
        return a.transport == textMessage;
    if (a.transport == textMessage)
        return comparePhoneNumbers(a.address, b.address) < 0;
    if (a.transport == friendsService)
        return a.userId < b.userId;
    return false;
}

Talk::Talk(const TalkKey& key)
    : m_key(key)
{
}

Talk::~Talk() = default;

void Talk::addListener(TalkListener* listener)
{
    addOnce(m_listeners, listener);
}

void Talk::removeListener(TalkListener* listener)
{
    removeFrom(m_listeners, listener);
}

void Talk::takeLast(const FriendsDataRecord& record)
{
    if (!m_lastTime.isValid() || os::DateTime::compare(m_lastTime, record.time) < 0) {
        m_lastTime = record.time;
        m_lastText = record.text;
    }
}

void Talk::notifyMessages(const std::vector<FriendsDataRecord>& records)
{
    const os::Vector<TalkListener*> listeners = m_listeners;
    for (TalkListener* listener : listeners)
        listener->onMessages(*this, records);
}

void Talk::markRead(const std::vector<uint64_t>& messageIds)
{
    for (FriendsDataRecord& message : m_messages) {
        if (std::find(messageIds.begin(), messageIds.end(), message.messageId) == messageIds.end())
            continue;
        // Only a message that was unread counts: the count never wraps.
        if (message.isUnread() && message.isIncoming() && m_unread > 0)
            --m_unread;
        message.markRead();
    }
}

bool Talk::findPending(int32_t requestId, FriendsDataRecord& out) const
{
    for (const FriendsDataRecord& record : m_pending) {
        if (record.requestId == requestId) {
            out = record;
            return true;
        }
    }
    return false;
}

void Talk::removePending(int32_t requestId)
{
    auto found = std::find_if(m_pending.begin(), m_pending.end(),
                              [&](const FriendsDataRecord& record) { return record.requestId == requestId; });
    if (found != m_pending.end())
        m_pending.erase(found);
}

bool Talk::applySendResult(bool succeeded, int32_t requestId, uint64_t messageId, const os::DateTime& serverTime,
                           FriendsDataRecord& out)
{
    auto found = std::find_if(m_pending.begin(), m_pending.end(),
                              [&](const FriendsDataRecord& record) { return record.requestId == requestId; });
    if (found == m_pending.end())
        return false;
    if (!succeeded) {
        found->markFailed();
        out = *found;
        return true;
    }
    FriendsDataRecord sent = *found;
    m_pending.erase(found);
    sent.messageId = messageId;
    sent.requestId = -1;
    sent.time = serverTime;
    sent.markSent();
    out = mergeRecord(sent);
    return true;
}

void Talk::setHistory(const std::vector<FriendsDataRecord>& records)
{
    const size_t count = std::min<size_t>(records.size(), historyPageSize);
    for (size_t i = 0; i < count; ++i)
        mergeRecord(records[i]);
    m_historyLoaded = true;
}

FriendsDataRecord Talk::mergeRecord(const FriendsDataRecord& record)
{
    takeLast(record);
    // Pages and the talks file come in id order: a record past the newest is appended.
    if (m_messages.empty() || record.messageId > m_messages.back().messageId) {
        m_messages.push_back(record);
        if (record.isIncoming() && record.isUnread())
            ++m_unread;
        return record;
    }
    if (record.messageId != 0) {
        auto kept = std::find_if(m_messages.begin(), m_messages.end(),
                                 [&](const FriendsDataRecord& message) { return message.messageId == record.messageId; });
        if (kept != m_messages.end()) {
            kept->time = record.time;
            // An outgoing message the peer has read.
            if (!record.isIncoming() && !record.isUnread())
                kept->markRead();
            return *kept;
        }
    }
    auto at = std::upper_bound(m_messages.begin(), m_messages.end(), record,
                               [](const FriendsDataRecord& a, const FriendsDataRecord& b) {
                                   return a.messageId < b.messageId;
                               });
    m_messages.insert(at, record);
    if (record.isIncoming() && record.isUnread())
        ++m_unread;
    return record;
}

void Talk::keep(const FriendsDataRecord& record)
{
    takeLast(record);
    m_messages.push_back(record);
    if (record.isIncoming() && record.isUnread())
        ++m_unread;
}

void Talk::writeMessages(os::DataWriter& writer, const std::vector<FriendsDataRecord>& records) const
{
    writer.writeInt32(int32_t(records.size()));
    if (records.empty())
        return;
    FriendsDataRecord::writeText(writer, m_lastText);
    writer.writeInt32(int32_t(m_lastTime.isValid() ? m_lastTime.toTimeT() : 0));
    for (const FriendsDataRecord& record : records)
        record.write(writer);
}

void Talk::writeDraft(os::DataWriter& writer) const
{
    FriendsDataRecord::writeText(writer, m_draftText);
    const uint8_t flag = m_hasDraftPosition ? 1 : 0;
    writer.write(&flag, 1);
    writer.writeInt32(m_draftPosition.x);
    writer.writeInt32(m_draftPosition.y);
}

bool Talk::readName(os::ByteCursor& cursor)
{
    return FriendsDataRecord::readText(cursor, m_name);
}

bool Talk::readDraft(os::ByteCursor& cursor)
{
    uint8_t flag = 0;
    uint32_t x = 0, y = 0;
    if (!FriendsDataRecord::readText(cursor, m_draftText) || !cursor.tryU8(flag) || !cursor.tryU32(x) ||
        !cursor.tryU32(y))
        return false;
    m_hasDraftPosition = flag != 0;
    m_draftPosition = gfx::Point {int32_t(x), int32_t(y)};
    return true;
}

}
